#include "state/notify.h"

namespace qv {

namespace {
// Written once at FxInit, before the workers that read it are started.
NoticeHandler g_noticeHandler = nullptr;
}  // namespace

void SetNoticeHandler(NoticeHandler handler) { g_noticeHandler = handler; }

void Notify(Notice what, int32_t a, int32_t b, int32_t c) {
    if (g_noticeHandler) g_noticeHandler(what, a, b, c);
}

}  // namespace qv
