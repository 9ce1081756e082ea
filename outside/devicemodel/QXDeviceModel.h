// The device-model umbrella: Core's device access (service descriptions, the
// provider registry, service-object bases, data channels and their
// trackers, authentication contexts, device settings and the shared
// constants), the IPP interfaces and the umbrella's own factories, through
// one header. Plug-ins include this and link QXDeviceModel.
#pragma once

#include "core/device/ADMAuthentication.h"
#include "core/device/ADMBaseFactory.h"
#include "core/device/ADMChannelsTracker.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMDeviceSettings.h"
#include "core/device/ADMDiscoveringFactory.h"
#include "core/device/ADMFunctionalService.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "devicemodel/ADMCoreFactory.h"
#include "devicemodel/ADMDeviceStatus.h"
#include "devicemodel/IDMDeviceEvents.h"
#include "devicemodel/IDMHostAssistedScanConfiguration.h"
#include "ipp/ADMIPPInterfaces.h"
