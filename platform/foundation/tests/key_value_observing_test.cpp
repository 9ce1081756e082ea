// Change notices: setters, manual and nested announcements, dependent keys,
// key paths that re-bind, options, to-many changes and observer lifetimes.
#include <gtest/gtest.h>

#include "foundation/key_value.h"
#include "key_value_model.h"

using namespace foundation;
using namespace kvtest;

namespace {

// One delivered notice, copied so that a test can inspect it after the setter has returned.
struct Notice {
  std::string keyPath;
  // A plain pointer without ownership. The tests compare it with the object they observed and do
  // not follow it.
  Object* object;
  KeyValueChange change;
  ObservationContext context;
};

// Keeps the notices in order of arrival and can run a hook on each, which lets a test act in the
// middle of a delivery.
class Recorder : public KeyValueObserver {
 public:
  std::vector<Notice> notices;
  std::function<void(const Notice&)> onNotice;
  void observeValueForKeyPath(const std::string& keyPath, Object* object, const KeyValueChange& change,
                              const ObservationContext& context) override {
    // Stored before the hook runs, so the notice is counted even if the hook removes this very
    // observer.
    notices.push_back({keyPath, object, change, context});
    // The hook is empty unless a test sets it, and calling an empty std::function would throw. The
    // argument refers into the vector, so it must not be kept beyond the next notice.
    if (onNotice) onNotice(notices.back());
  }
};

const auto kNewOld = ObservingOptions::New | ObservingOptions::Old;

}  // namespace

TEST(KeyValueObserving, SetterAnnouncesOldAndNewWithContext) {
  auto settings = std::make_shared<Settings>();
  auto recorder = std::make_shared<Recorder>();
  settings->addObserver(recorder, "cropRect", kNewOld, "crop");
  settings->setCropRect({1, 2, 3, 4});

  ASSERT_EQ(recorder->notices.size(), 1u);
  const Notice& n = recorder->notices[0];
  EXPECT_EQ(n.keyPath, "cropRect");
  EXPECT_EQ(n.object, settings.get());
  EXPECT_EQ(n.change.kind, KeyValueChangeKind::Setting);
  EXPECT_TRUE(n.change.hasOld && n.change.hasNew);
  // The old value is the default rectangle the settings started with.
  EXPECT_EQ(n.change.oldValue.rect(), Rect());
  EXPECT_EQ(n.change.newValue.rect(), Rect(1, 2, 3, 4));
  // Indexes belong to changes inside a list; a plain set has none.
  EXPECT_FALSE(n.change.indexes);
  EXPECT_EQ(n.context, ObservationContext(std::string("crop")));  // equal text from elsewhere matches

  // Without options the notice carries no values; other keys are not heard.
  auto plain = std::make_shared<Recorder>();
  settings->addObserver(plain, "exposure");
  settings->setExposure(0.7);
  ASSERT_EQ(plain->notices.size(), 1u);
  EXPECT_FALSE(plain->notices[0].change.hasOld || plain->notices[0].change.hasNew);
  // The recorder listens to cropRect only, so the exposure change left its count at one.
  EXPECT_EQ(recorder->notices.size(), 1u);
}

TEST(KeyValueObserving, ManualKeyIsAnnouncedOnceAndOnlyOnRealChange) {
  auto bounds = std::make_shared<Bounds>();
  EXPECT_FALSE(bounds->automaticallyNotifiesObserversForKey("rotationAngle"));
  EXPECT_TRUE(bounds->automaticallyNotifiesObserversForKey("straightenAngle"));
  std::vector<double> olds, news;
  auto obs = bounds->observe("rotationAngle", kNewOld, [&](const KeyValueChange& c) {
    olds.push_back(c.oldValue.doubleValue());
    news.push_back(c.newValue.doubleValue());
  });
  bounds->setRotationAngle(90);
  bounds->setRotationAngle(90);  // same value: no notice
  // A write by key reaches the same setter, which announces by itself. The expected lists hold one
  // entry for it, 90 to 180, so nothing is announced on top.
  EXPECT_TRUE(bounds->setValueForKey(180, "rotationAngle"));
  EXPECT_EQ(olds, (std::vector<double>{0, 90}));
  EXPECT_EQ(news, (std::vector<double>{90, 180}));

  // Automatic keys announce every set, even of the same value.
  int straighten = 0;
  // With no options the callback still runs but gets no values, so only the calls are counted.
  auto obs2 = bounds->observe("straightenAngle", ObservingOptions::None, [&](const KeyValueChange&) { ++straighten; });
  bounds->setStraightenAngle(2);
  bounds->setStraightenAngle(2);
  EXPECT_EQ(straighten, 2);
}

TEST(KeyValueObserving, NestedAnnouncementsPairEachDidWithItsWill) {
  auto settings = std::make_shared<Settings>();
  auto recorder = std::make_shared<Recorder>();
  settings->addObserver(recorder, "exposure", kNewOld);
  // An outer manual pair around an inner automatic set of the same key.
  settings->willChangeValueForKey("exposure");
  settings->setExposure(1);  // inner: 0 -> 1
  settings->setExposure(2);  // inner: 1 -> 2
  settings->didChangeValueForKey("exposure");  // outer: 0 -> 2
  // Each inner set delivers its notice when it finishes, and the outer one comes last. The outer
  // will call remembered 0, so its notice spans both inner changes; pairing it with the latest
  // will would give 1 instead.
  ASSERT_EQ(recorder->notices.size(), 3u);
  auto pair = [&](int i) {
    auto& c = recorder->notices[i].change;
    return std::make_pair(c.oldValue.doubleValue(), c.newValue.doubleValue());
  };
  EXPECT_EQ(pair(0), std::make_pair(0.0, 1.0));
  EXPECT_EQ(pair(1), std::make_pair(1.0, 2.0));
  EXPECT_EQ(pair(2), std::make_pair(0.0, 2.0));
}

TEST(KeyValueObserving, PriorAndInitialOptions) {
  auto settings = std::make_shared<Settings>();
  // Set before observing, so the initial notice has a value that differs from the default 0.
  settings->setExposure(0.25);
  auto recorder = std::make_shared<Recorder>();
  settings->addObserver(recorder, "exposure", kNewOld | ObservingOptions::Initial | ObservingOptions::Prior);
  ASSERT_EQ(recorder->notices.size(), 1u);  // the initial notice, at once
  EXPECT_TRUE(recorder->notices[0].change.hasNew);
  EXPECT_EQ(recorder->notices[0].change.newValue.doubleValue(), 0.25);
  // There is no earlier value at this point, so the old one is left out although it was asked for.
  EXPECT_FALSE(recorder->notices[0].change.hasOld || recorder->notices[0].change.prior);

  settings->setExposure(0.5);
  // One initial notice, then two for this single set: one before the change and one after it.
  ASSERT_EQ(recorder->notices.size(), 3u);
  // These references are taken once both notices are in, because adding to the vector could move
  // its elements.
  const auto& before = recorder->notices[1].change;
  const auto& after = recorder->notices[2].change;
  EXPECT_TRUE(before.prior);
  // This notice goes out before the assignment, so it has no new value even with New requested.
  EXPECT_FALSE(before.hasNew);
  EXPECT_EQ(before.oldValue.doubleValue(), 0.25);
  EXPECT_FALSE(after.prior);
  EXPECT_EQ(after.oldValue.doubleValue(), 0.25);
  EXPECT_EQ(after.newValue.doubleValue(), 0.5);

  // Initial without New: a notice without a value.
  int initial = 0;
  auto obs = settings->observe("exposure", ObservingOptions::Initial, [&](const KeyValueChange& c) {
    EXPECT_FALSE(c.hasNew);
    ++initial;
  });
  // The callback ran while observing began, without any set in between.
  EXPECT_EQ(initial, 1);
}

TEST(KeyValueObserving, DependentKeyFollowsToManyChangesOfItsKey) {
  auto queue = std::make_shared<Queue>();
  std::vector<std::pair<std::int64_t, std::int64_t>> counts;
  auto obs = queue->observe("scheduledBlocksCount", kNewOld, [&](const KeyValueChange& c) {
    // The list reports an insertion or a removal, but for the dependent count it is a plain change
    // from one number to another.
    EXPECT_EQ(c.kind, KeyValueChangeKind::Setting);
    counts.emplace_back(c.oldValue.integerValue(), c.newValue.integerValue());
  });
  queue->insert(std::make_shared<Item>("a"), 0);
  queue->insert(std::make_shared<Item>("b"), 1);
  // Both items go in one call, so the count falls from 2 to 0 in a single notice and never shows
  // 1.
  queue->remove(IndexSet{0, 1});
  EXPECT_EQ(counts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 2}, {2, 0}}));
}

TEST(KeyValueObserving, ToManyChangesCarryIndexesAndAffectedItems) {
  auto queue = std::make_shared<Queue>();
  // Kept in variables because objects are compared by identity: the checks below need these same
  // items, not others with equal names.
  auto a = std::make_shared<Item>("a"), b = std::make_shared<Item>("b"), c = std::make_shared<Item>("c");
  auto recorder = std::make_shared<Recorder>();
  queue->addObserver(recorder, "requests", kNewOld);
  queue->insert(a, 0);
  queue->insert(b, 1);
  queue->insert(c, 1);  // a c b
  queue->replace(2, std::make_shared<Item>("d"));
  // Index 0 is a and index 2 is the new d, both counted before the removal, so c is left.
  queue->remove(IndexSet{0, 2});

  ASSERT_EQ(recorder->notices.size(), 5u);
  const auto& ins = recorder->notices[2].change;
  EXPECT_EQ(ins.kind, KeyValueChangeKind::Insertion);
  EXPECT_EQ(ins.indexes, IndexSet{1});
  // An insertion has nothing old to report, although the options ask for it.
  EXPECT_FALSE(ins.hasOld);
  // Carries only the inserted item, not the list as it stands afterwards.
  EXPECT_EQ(ins.newValue, PropertyValue(ObjectArray{c}));

  const auto& rep = recorder->notices[3].change;
  EXPECT_EQ(rep.kind, KeyValueChangeKind::Replacement);
  EXPECT_EQ(rep.oldValue, PropertyValue(ObjectArray{b}));
  // Stops the test here if the value is not a list, since the next line goes through the pointer.
  ASSERT_TRUE(rep.newValue.objects());
  // The new item was created within the call, so it is recognised by its name.
  EXPECT_EQ(rep.newValue.objects()->at(0)->valueForKey("name").stringValue(), "d");

  const auto& rem = recorder->notices[4].change;
  EXPECT_EQ(rem.kind, KeyValueChangeKind::Removal);
  EXPECT_EQ(rem.indexes, (IndexSet{0, 2}));
  ASSERT_TRUE(rem.oldValue.objects());
  EXPECT_EQ(rem.oldValue.objects()->size(), 2u);
  // The removed items come in the order of their indexes, so a is first.
  EXPECT_EQ(rem.oldValue.objects()->at(0), a);
  EXPECT_FALSE(rem.hasNew);
  EXPECT_EQ(queue->requests(), (std::vector<std::shared_ptr<Item>>{c}));
}

TEST(KeyValueObserving, KeyPathRebindsWhenAnObjectAlongItIsReplaced) {
  auto app = std::make_shared<AppController>();
  auto window = std::make_shared<WindowController>();
  auto first = std::make_shared<Device>("first");
  // The chain is complete before the observer is added, so the path leads to a real list from the
  // start.
  window->setCurrentScanDevice(first);
  app->setScanWindowController(window);
  auto recorder = std::make_shared<Recorder>();
  app->addObserver(recorder, "scanWindowController.currentScanDevice.workflowGroups", kNewOld);

  auto group = std::make_shared<Item>("g1");
  first->setWorkflowGroups({group});
  ASSERT_EQ(recorder->notices.size(), 1u);
  // The notice names the object that was observed, not the device whose setter ran.
  EXPECT_EQ(recorder->notices[0].object, app.get());
  EXPECT_EQ(recorder->notices[0].change.newValue, PropertyValue(ObjectArray{group}));

  // Replacing the middle object: one notice with the old and new path values,
  // then the old device is no longer heard and the new one is.
  auto second = std::make_shared<Device>("second");
  window->setCurrentScanDevice(second);
  ASSERT_EQ(recorder->notices.size(), 2u);
  EXPECT_EQ(recorder->notices[1].change.oldValue, PropertyValue(ObjectArray{group}));
  // An empty list and not nil: the new device is there, it just has no groups yet.
  EXPECT_EQ(recorder->notices[1].change.newValue, PropertyValue(ObjectArray{}));
  // This device has left the path, so the count must stay at two.
  first->setWorkflowGroups({});
  EXPECT_EQ(recorder->notices.size(), 2u);
  second->setWorkflowGroups({group});
  EXPECT_EQ(recorder->notices.size(), 3u);

  // Replacing the first object re-binds both levels; a missing link ends the
  // path (nil) until an object is there again.
  auto otherWindow = std::make_shared<WindowController>();
  app->setScanWindowController(otherWindow);
  EXPECT_EQ(recorder->notices.size(), 4u);
  // The new window has no device, so the path cannot be followed to its end.
  EXPECT_TRUE(recorder->notices[3].change.newValue.isNil());
  second->setWorkflowGroups({});
  // Neither this change nor the one before it counts: the old window is no longer attached to the
  // application, and the second device was reachable only through it.
  window->setCurrentScanDevice(first);
  EXPECT_EQ(recorder->notices.size(), 4u);
  // The link is there again, so the path value goes from nil to a list, and the next change of
  // that device is heard as well.
  otherWindow->setCurrentScanDevice(first);
  EXPECT_EQ(recorder->notices.size(), 5u);
  first->setWorkflowGroups({group});
  EXPECT_EQ(recorder->notices.size(), 6u);

  // The old objects may go away while the observation goes on.
  window.reset();
  second.reset();
  // The application still holds the other window and through it the first device, so the live path
  // does not depend on the objects just released.
  first->setWorkflowGroups({});
  EXPECT_EQ(recorder->notices.size(), 7u);
  // The path must be given as it was when the observer was added; the result tells that a matching
  // observation was found.
  EXPECT_TRUE(app->removeObserver(recorder.get(), "scanWindowController.currentScanDevice.workflowGroups"));
  first->setWorkflowGroups({group});
  EXPECT_EQ(recorder->notices.size(), 7u);
}

TEST(KeyValueObserving, DependenciesThroughRelatedObjects) {
  // canReset depends on "cropRect" and on "bounds.rotationAngle".
  auto settings = std::make_shared<Settings>();
  std::vector<bool> values;
  auto obs = settings->observe("canReset", ObservingOptions::New,
                               [&](const KeyValueChange& c) { values.push_back(c.newValue.boolValue()); });
  settings->bounds()->setRotationAngle(90);
  // Keeps the old bounds alive after they are replaced, so that they can still be changed two
  // lines below.
  auto oldBounds = settings->bounds();
  settings->setBounds(std::make_shared<Bounds>());  // re-binds the dependency
  oldBounds->setRotationAngle(180);                  // no longer heard
  settings->bounds()->setRotationAngle(270);
  settings->setCropRect({0, 0, 10, 10});
  // In order: the angle 90 makes it true; fresh bounds with angle 0 and an empty crop make it
  // false; 270 makes it true; the crop leaves it true. The last entry shows that a dependent key
  // is announced even when its value comes out the same. A fifth entry would mean the old bounds
  // were still heard.
  EXPECT_EQ(values, (std::vector<bool>{true, false, true, true}));

  // availableDevices depends on four paths through three objects.
  auto pane = std::make_shared<TaskPane>();
  int notices = 0;
  // The list holds one device at most, so 99 can remain only if the callback never ran.
  std::size_t lastCount = 99;
  auto obs2 = pane->observe("availableDevices", ObservingOptions::New, [&](const KeyValueChange& c) {
    ++notices;
    lastCount = c.newValue.objects() ? c.newValue.objects()->size() : 0;
  });
  auto app = std::make_shared<AppController>();
  // The chain is attached from the top down while it is observed, so each step has to extend the
  // part of the path being listened to.
  pane->setApplicationController(app);
  auto window = std::make_shared<WindowController>();
  app->setScanWindowController(window);
  auto device = std::make_shared<Device>("d");
  window->setCurrentScanDevice(device);
  EXPECT_EQ(lastCount, 1u);
  int before = notices;
  device->setWorkflowGroups({std::make_shared<Item>("g")});
  // Compared with the count before, not with a fixed number, since one change may touch several of
  // the declared paths.
  EXPECT_GT(notices, before);
  before = notices;
  window->setCurrentScanDevice(nullptr);
  EXPECT_GT(notices, before);
  // With the device gone the method returns an empty list.
  EXPECT_EQ(lastCount, 0u);
  before = notices;
  // The local pointer keeps the device alive, so the change really happens and silence shows that
  // it was let go.
  device->setWorkflowGroups({});  // no longer on the path
  EXPECT_EQ(notices, before);
}

TEST(KeyValueObserving, DependencyCycleDoesNotRecurseForever) {
  // Two keys that each name the other as a dependency. Following them without a stop would never
  // end, so reaching the check after the set is the main result.
  class Loop : public Object {
   public:
    int a() const { return a_; }
    void setA(int v) { setAutomatically("a", a_, v); }
    // Computed from the other field, so it has no setter and is heard only through the dependency.
    int b() const { return a_ * 2; }
    const KeyValueClass& keyValueClass() const override {
      static const auto cls = KeyValueClass::describe<Loop>(Object::keyValueClass(), [](auto& c) {
        c.property("a", &Loop::a, &Loop::setA);
        c.property("b", &Loop::b);
        c.affectedBy("a", {"b"});
        c.affectedBy("b", {"a"});
      });
      return cls;
    }

   private:
    int a_ = 0;
  };
  auto loop = std::make_shared<Loop>();
  int heard = 0;
  auto obs = loop->observe("b", ObservingOptions::New, [&](const KeyValueChange&) { ++heard; });
  loop->setA(3);
  // Asks for at least one notice and leaves open whether the cycle leads to more.
  EXPECT_GE(heard, 1);
}

TEST(KeyValueObserving, RemovalByObserverKeyPathAndContext) {
  auto settings = std::make_shared<Settings>();
  auto recorder = std::make_shared<Recorder>();
  settings->addObserver(recorder, "exposure", ObservingOptions::None, "one");
  settings->addObserver(recorder, "exposure", ObservingOptions::None, "two");
  settings->addObserver(recorder, "cropRect");
  // The same observer on the same key counts twice when the contexts differ, which makes three
  // with the crop.
  EXPECT_EQ(settings->observationCount(), 3u);

  // With a context, only the observation added with equal text is removed; "two" stays and hears
  // the next set.
  EXPECT_TRUE(settings->removeObserver(recorder.get(), "exposure", ObservationContext("one")));
  settings->setExposure(1);
  ASSERT_EQ(recorder->notices.size(), 1u);
  EXPECT_EQ(*recorder->notices[0].context.text(), "two");
  // Already removed, so there is no match and the result is false, with "two" left in place.
  EXPECT_FALSE(settings->removeObserver(recorder.get(), "exposure", ObservationContext("one")));
  // Without a context the remaining observation on this key matches, and a repeat finds nothing.
  EXPECT_TRUE(settings->removeObserver(recorder.get(), "exposure"));
  EXPECT_FALSE(settings->removeObserver(recorder.get(), "exposure"));
  // Without a key path the observer is taken off whatever is left, here the crop.
  settings->removeObserver(recorder.get());
  EXPECT_EQ(settings->observationCount(), 0u);

  // A pointer context is handed back as given.
  Settings* page = settings.get();
  settings->addObserver(recorder, "exposure", ObservingOptions::None, page);
  settings->setExposure(2);
  // The pointer comes back unchanged and typed by the caller, who has to name the type it was
  // given with.
  EXPECT_EQ(recorder->notices.back().context.pointerAs<Settings>(), page);
}

TEST(KeyValueObserving, RemovalDuringDeliveryIsSafe) {
  auto settings = std::make_shared<Settings>();
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  settings->addObserver(first, "exposure");
  // Added after the first one on purpose: the test relies on the first being notified earlier, so
  // that it can remove this one before its turn.
  settings->addObserver(second, "exposure");
  // The first observer removes itself and the second, which then hears nothing.
  first->onNotice = [&](const Notice&) {
    settings->removeObserver(first.get(), "exposure");
    settings->removeObserver(second.get(), "exposure");
  };
  // Both removals happen inside this call. The second observer is dropped from a delivery already
  // under way, and the next set reaches nobody.
  settings->setExposure(1);
  settings->setExposure(2);
  EXPECT_EQ(first->notices.size(), 1u);
  EXPECT_EQ(second->notices.size(), 0u);

  // A callback that ends its own handle, inside a rebinding key path.
  auto app = std::make_shared<AppController>();
  // Declared before the callback exists, because the callback captures it by reference and resets
  // it.
  KeyValueObservation handle;
  int heard = 0;
  handle = app->observe("scanWindowController.currentScanDevice", ObservingOptions::New, [&](const KeyValueChange&) {
    ++heard;
    handle.reset();
  });
  // Attaching the window re-binds the path and gives a notice, although there is no device yet.
  // The callback ends the observation in the middle of that.
  app->setScanWindowController(std::make_shared<WindowController>());
  // Would be a second notice if the observation had survived the re-binding.
  app->scanWindowController()->setCurrentScanDevice(std::make_shared<Device>("d"));
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(handle.isActive());
}

TEST(KeyValueObserving, LifetimesOfObserversAndObservedObjects) {
  auto settings = std::make_shared<Settings>();
  // An observer that goes away without removing itself is skipped and dropped.
  auto recorder = std::make_shared<Recorder>();
  settings->addObserver(recorder, "bounds.rotationAngle", kNewOld);
  // This was the last reference to the recorder: being registered does not keep an observer alive.
  recorder.reset();
  EXPECT_EQ(settings->observationCount(), 0u);
  // Both steps of the observed path are changed after the observer has gone, the angle here and
  // the bounds object next, and neither may reach it.
  settings->bounds()->setRotationAngle(10);
  settings->setBounds(nullptr);

  // An observed object that goes away first leaves a harmless handle.
  int heard = 0;
  KeyValueObservation handle =
      settings->observe("exposure", ObservingOptions::None, [&](const KeyValueChange&) { ++heard; });
  auto bounds = std::make_shared<Bounds>();
  auto handle2 = bounds->observe("size", ObservingOptions::None, [&](const KeyValueChange&) { ++heard; });
  // The settings now share these bounds, and the local pointer keeps them alive when the settings
  // are released.
  settings->setBounds(bounds);
  settings.reset();
  // The handle notices by itself that the observed object is gone, and resetting it afterwards is
  // still allowed.
  EXPECT_FALSE(handle.isActive());
  handle.reset();
  bounds->setSize({1, 1});  // the other observation is untouched
  // The single call comes from the size observer; the exposure was never set.
  EXPECT_EQ(heard, 1);

  // A copy starts without observers.
  auto original = std::make_shared<Settings>();
  auto keep = original->observe("exposure", ObservingOptions::None, [&](const KeyValueChange&) { ++heard; });
  // Copies the property values, including the pointer to the same Bounds object, but not the list
  // of observations.
  auto copy = std::make_shared<Settings>(*original);
  EXPECT_EQ(copy->observationCount(), 0u);
  copy->setExposure(3);
  // The handle on the original is still held, so a call here could only mean that the copy had
  // taken its observer along.
  EXPECT_EQ(heard, 1);
}
