// libwayland calls every slot of a listener table without looking, so a
// table names each event of its interface. The events a class has no use for
// point at ignoreEvent, which takes whatever arguments the slot has (they
// are deduced from the slot's type) and does nothing:
//
//   const wl_pointer_listener listener = {.button = onButton, .frame = ignoreEvent, ...};
#pragma once

namespace orvane {

template <typename... Arguments> void ignoreEvent(void*, Arguments...) {}

} // namespace orvane
