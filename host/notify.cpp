#include "host/notify.h"

#include "state/shared_word.h"

namespace qv {

namespace {
// Written at FxInit, before the workers that also send notices are started:
// their start orders it, and it announces nothing else.
SharedWord<NoticeHandler> g_noticeHandler = nullptr;
}  // namespace

void SetNoticeHandler(NoticeHandler handler) { g_noticeHandler = handler; }

void Notify(Notice what, int32_t a, int32_t b, int32_t c) {
    if (NoticeHandler handler = g_noticeHandler) handler(what, a, b, c);
}

}  // namespace qv
