// The preset menus of the scanner banner and the task editor list the
// capture framework's placeholder presets as separators.
#pragma once

#include "appkit/menu.h"
#include "scancapture/SCPConstants.h"

// The tag of the separators that stand for placeholder presets.
inline constexpr long kSCPresetSeparatorTag = 123456;

// Every item titled kSCMPlaceholderPresetName becomes, at its index, a
// separator with kSCPresetSeparatorTag.
inline void SCReplacePlaceholderPresetItems(appkit::Menu& menu) {
  for (long i = 0; i < menu.numberOfItems(); ++i) {
    if (menu.itemAtIndex(i)->title() != kSCMPlaceholderPresetName) continue;
    auto separator = appkit::MenuItem::separatorItem();
    separator->setTag(kSCPresetSeparatorTag);
    menu.removeItemAtIndex(i);
    menu.insertItem(separator, i);
  }
}
