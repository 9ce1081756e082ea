// Small observable classes shared by the key-value coding and observing
// tests: settings with bounds, a queue with a to-many key and a dependent
// count, and an application -> window -> device -> groups chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"

namespace kvtest {

using foundation::IndexSet;
using foundation::KeyValueChangeKind;
using foundation::KeyValueClass;
using foundation::Object;
using foundation::PropertyValue;
using foundation::Rect;
using foundation::Size;

// Announces rotationAngle itself, and only on a real change.
class Bounds : public Object {
 public:
  double rotationAngle() const { return rotation_; }
  void setRotationAngle(double a) {
    // This must come before the will call: returning after it would leave an announcement without
    // its matching did. A new object already has angle 0, so setting 0 announces nothing.
    if (a == rotation_) return;
    // The order will, assign, did matters: the old value can be read only before the assignment
    // and the new one only after it.
    willChangeValueForKey("rotationAngle");
    rotation_ = a;
    didChangeValueForKey("rotationAngle");
  }
  double straightenAngle() const { return straighten_; }
  // The helper gets the key, the field and the new value, and does both the assignment and the
  // announcement. Unlike the setter above, it announces an equal value too. The text must match
  // the key declared below.
  void setStraightenAngle(double a) { setAutomatically("straightenAngle", straighten_, a); }
  Size size() const { return size_; }
  void setSize(Size s) { setAutomatically("size", size_, s); }

  const KeyValueClass& keyValueClass() const override {
    // Built once, on the first call, and then shared by all instances; the returned reference
    // stays valid because the object is static.
    static const auto cls = KeyValueClass::describe<Bounds>(Object::keyValueClass(), [](auto& c) {
      c.property("rotationAngle", &Bounds::rotationAngle, &Bounds::setRotationAngle);
      c.property("straightenAngle", &Bounds::straightenAngle, &Bounds::setStraightenAngle);
      c.property("size", &Bounds::size, &Bounds::setSize);
      // Turns automatic notices off for this key, since the setter already announces; a write by
      // key then gives one notice.
      c.manual("rotationAngle");
    });
    return cls;
  }

 private:
  double rotation_ = 0, straighten_ = 0;
  // A default other than zero lets the tests tell a real read from an empty result.
  Size size_{100, 200};
};

// Holds a nested object, a dictionary and a computed flag, so one object can exercise paths,
// entries and dependent keys.
class Settings : public Object {
 public:
  // Bounds exist from the start, so a path such as "bounds.rotationAngle" works at once. They can
  // still be set to null later, which is why canReset checks the pointer.
  Settings() : bounds_(std::make_shared<Bounds>()) {}

  Rect cropRect() const { return crop_; }
  void setCropRect(Rect r) { setAutomatically("cropRect", crop_, r); }
  std::shared_ptr<Bounds> bounds() const { return bounds_; }
  // Announces a replaced Bounds object only. An angle changed inside the current one is announced
  // by that object.
  void setBounds(std::shared_ptr<Bounds> b) { setAutomatically("bounds", bounds_, std::move(b)); }
  double exposure() const { return exposure_; }
  void setExposure(double e) { setAutomatically("exposure", exposure_, e); }
  // Returns a reference to the member, so it is valid only as long as this object lives.
  const foundation::Dictionary& colorSettings() const { return colors_; }
  void setColorSettings(foundation::Dictionary d) { setAutomatically("colorSettings", colors_, std::move(d)); }
  // Derived.
  bool canReset() const { return !crop_.isEmpty() || (bounds_ && bounds_->rotationAngle() != 0); }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<Settings>(Object::keyValueClass(), [](auto& c) {
      c.property("cropRect", &Settings::cropRect, &Settings::setCropRect);
      c.property("bounds", &Settings::bounds, &Settings::setBounds);
      c.property("exposure", &Settings::exposure, &Settings::setExposure);
      c.property("colorSettings", &Settings::colorSettings, &Settings::setColorSettings);
      // No setter is given, so writes by this key are refused.
      c.property("canReset", &Settings::canReset);
      // These must name what canReset() reads. If the method starts to read another property, it
      // has to be added here, or observers will not hear of the change.
      c.affectedBy("canReset", {"cropRect", "bounds.rotationAngle"});
    });
    return cls;
  }

 private:
  Rect crop_;
  std::shared_ptr<Bounds> bounds_;
  double exposure_ = 0;
  foundation::Dictionary colors_{{"Exposure", 0.5}, {"Brighness", 1}};
};

class Item : public Object {
 public:
  explicit Item(std::string name) : name_(std::move(name)) {}
  std::string name() const { return name_; }
  void setName(std::string n) { setAutomatically("name", name_, std::move(n)); }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<Item>(Object::keyValueClass(), [](auto& c) {
      c.property("name", &Item::name, &Item::setName);
    });
    return cls;
  }

 private:
  std::string name_;
};

// A to-many key "requests" announced by hand, and a count that depends on it.
class Queue : public Object {
 public:
  const std::vector<std::shared_ptr<Item>>& requests() const { return requests_; }
  // Computed from the list, so it cannot drift from it, but it has no setter to announce it and
  // relies on the dependency declared below.
  std::uint64_t scheduledBlocksCount() const { return requests_.size(); }

  // The index may be from 0 to the current size, where the size itself appends. A larger one would
  // move the iterator past the end, which is undefined.
  void insert(std::shared_ptr<Item> item, std::size_t index) {
    IndexSet at(index);
    // The will and did calls must carry the same kind, indexes and key. For an insertion the index
    // is the item's place after the change.
    willChange(KeyValueChangeKind::Insertion, at, "requests");
    requests_.insert(requests_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    didChange(KeyValueChangeKind::Insertion, at, "requests");
  }
  // The indexes refer to the list before the removal: taking 0 and 2 from a, c, d leaves c. The
  // will call comes first, while the items to be removed are still in the list.
  void remove(const IndexSet& at) {
    willChange(KeyValueChangeKind::Removal, at, "requests");
    foundation::removeObjectsAtIndexes(requests_, at);
    didChange(KeyValueChangeKind::Removal, at, "requests");
  }
  // The index must be below the size, unlike in insert, because an existing element is overwritten
  // and operator[] does not check it.
  void replace(std::size_t index, std::shared_ptr<Item> item) {
    IndexSet at(index);
    willChange(KeyValueChangeKind::Replacement, at, "requests");
    requests_[index] = std::move(item);
    didChange(KeyValueChangeKind::Replacement, at, "requests");
  }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<Queue>(Object::keyValueClass(), [](auto& c) {
      c.property("requests", &Queue::requests);
      c.property("scheduledBlocksCount", &Queue::scheduledBlocksCount);
      // Inserting, removing or replacing announces "requests", and through this line observers of
      // the count hear of it as well.
      c.affectedBy("scheduledBlocksCount", {"requests"});
    });
    return cls;
  }

 private:
  std::vector<std::shared_ptr<Item>> requests_;
};

// The name is fixed at construction and has no setter; the groups can be replaced only as a whole
// list.
class Device : public Object {
 public:
  explicit Device(std::string name) : name_(std::move(name)) {}
  std::string name() const { return name_; }
  // Returns a copy of the list, so changing the result does not alter the device. The items
  // themselves are shared.
  std::vector<std::shared_ptr<Item>> workflowGroups() const { return groups_; }
  void setWorkflowGroups(std::vector<std::shared_ptr<Item>> g) { setAutomatically("workflowGroups", groups_, std::move(g)); }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<Device>(Object::keyValueClass(), [](auto& c) {
      c.property("name", &Device::name);
      c.property("workflowGroups", &Device::workflowGroups, &Device::setWorkflowGroups);
    });
    return cls;
  }

 private:
  std::string name_;
  std::vector<std::shared_ptr<Item>> groups_;
};

// Starts without a device, so a path through it gives nil until one is set.
class WindowController : public Object {
 public:
  std::shared_ptr<Device> currentScanDevice() const { return device_; }
  void setCurrentScanDevice(std::shared_ptr<Device> d) { setAutomatically("currentScanDevice", device_, std::move(d)); }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<WindowController>(Object::keyValueClass(), [](auto& c) {
      c.property("currentScanDevice", &WindowController::currentScanDevice, &WindowController::setCurrentScanDevice);
    });
    return cls;
  }

 private:
  std::shared_ptr<Device> device_;
};

// Top of the chain. It shares ownership of the window, which in turn shares ownership of the
// device.
class AppController : public Object {
 public:
  std::shared_ptr<WindowController> scanWindowController() const { return window_; }
  void setScanWindowController(std::shared_ptr<WindowController> w) {
    setAutomatically("scanWindowController", window_, std::move(w));
  }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<AppController>(Object::keyValueClass(), [](auto& c) {
      c.property("scanWindowController", &AppController::scanWindowController,
                 &AppController::setScanWindowController);
    });
    return cls;
  }

 private:
  std::shared_ptr<WindowController> window_;
};

// A derived list whose dependencies run through three related objects.
class TaskPane : public Object {
 public:
  std::shared_ptr<AppController> applicationController() const { return app_; }
  void setApplicationController(std::shared_ptr<AppController> a) {
    setAutomatically("applicationController", app_, std::move(a));
  }
  // Gives a list of one device or an empty list, never a list with a null in it.
  std::vector<std::shared_ptr<Device>> availableDevices() const {
    // The checks run from left to right and stop at the first null, so each pointer is tested
    // before the next call goes through it.
    if (!app_ || !app_->scanWindowController() || !app_->scanWindowController()->currentScanDevice()) return {};
    return {app_->scanWindowController()->currentScanDevice()};
  }

  const KeyValueClass& keyValueClass() const override {
    static const auto cls = KeyValueClass::describe<TaskPane>(Object::keyValueClass(), [](auto& c) {
      c.property("applicationController", &TaskPane::applicationController, &TaskPane::setApplicationController);
      c.property("availableDevices", &TaskPane::availableDevices);
      // Each step of the chain is listed, because replacing any object on it can change the
      // result. The last path goes further than the method reads: a change of the groups announces
      // the list although the device stays the same.
      c.affectedBy("availableDevices",
                   {"applicationController", "applicationController.scanWindowController",
                    "applicationController.scanWindowController.currentScanDevice",
                    "applicationController.scanWindowController.currentScanDevice.workflowGroups"});
    });
    return cls;
  }

 private:
  std::shared_ptr<AppController> app_;
};

}  // namespace kvtest
