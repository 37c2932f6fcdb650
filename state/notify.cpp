#include "state/notify.h"

#include <atomic>

namespace qv {

namespace {
// Written at FxInit, before the workers that also send notices are started.
std::atomic<NoticeHandler> g_noticeHandler{nullptr};
}  // namespace

void SetNoticeHandler(NoticeHandler handler) { g_noticeHandler.store(handler, std::memory_order_release); }

void Notify(Notice what, int32_t a, int32_t b, int32_t c) {
    if (NoticeHandler handler = g_noticeHandler.load(std::memory_order_acquire)) handler(what, a, b, c);
}

}  // namespace qv
