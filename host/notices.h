// The host's side of the notices from the layers below (host/notify.h).
#pragma once

namespace qv {

// At FxInit, before the workers start.
void RegisterNotices();

}  // namespace qv
