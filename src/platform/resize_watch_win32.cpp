/*
 * Nothing is watched here: the callback is dropped and Active() stays false.
 */
#include "platform/resize_watch.h"

namespace verdanthos::platform {

ResizeWatch::ResizeWatch(std::function<void()> /*onResize*/) {}

ResizeWatch::~ResizeWatch() = default;

void RaiseResize() {}

}  // namespace verdanthos::platform
