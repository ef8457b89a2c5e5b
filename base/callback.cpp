// Progress callbacks. A DCallback counts ticks and reports every `step` of them to the
// host's function; a 0 answer stops it for good (until the next Start). A cascade
// spreads one outer callback over `steps` phases of `scale` units each; a DCallback
// linked to a cascade reports its own fraction inside the cascade's current phase.
#include <algorithm>

#include "zorbase40.h"

namespace {

int DeliverCascade(DCallbackCascade_* c, uint64_t position);

// Reports done/total to whatever stands behind `cb`; returns 0 when asked to stop.
int Deliver(DCallback_* cb, uint64_t done, uint64_t total) {
  if (cb->stopped) return 0;
  if (done > total) done = total;
  int keepGoing = 1;
  DCallbackCascade_* c = cb->cascade;
  if (c && c->outer && c->outer != cb) {
    cb->cascadeStep = std::min(c->current, c->steps);
    uint64_t position = static_cast<uint64_t>(cb->cascadeStep) * c->scale;
    if (total) position += done * c->scale / total;
    keepGoing = DeliverCascade(c, position);
  } else if (cb->function) {
    keepGoing = cb->function(static_cast<uint32_t>(done), static_cast<uint32_t>(total), cb->user) != 0;
  }
  if (!keepGoing) cb->stopped = 1;
  return keepGoing;
}

// position is in cascade units, 0..steps*scale; it is mapped onto the outer range.
int DeliverCascade(DCallbackCascade_* c, uint64_t position) {
  DCallback_* outer = c->outer;
  if (!outer) return 1;
  uint64_t range = static_cast<uint64_t>(c->steps) * c->scale;
  if (position > range) position = range;
  uint64_t outerTotal = outer->total;
  uint64_t value = range ? static_cast<uint64_t>(static_cast<unsigned __int128>(position) * outerTotal / range) : 0;
  outer->done = static_cast<uint32_t>(value);
  outer->sinceReport = 0;
  return Deliver(outer, value, outerTotal);
}

}  // namespace

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Init(DCallback_* cb) {
  if (!cb) return;
  *cb = DCallback_{};
  cb->step = 1;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_SetExtCallBack(DCallback_* cb, ZB_PROGRESS_FN fn, uint64_t user) {
  if (!cb) return;
  cb->function = fn;
  cb->user = user;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Start(DCallback_* cb, uint32_t total, uint32_t step) {
  if (!cb) return;
  cb->total = total;
  cb->step = step ? step : 1;
  cb->done = 0;
  cb->sinceReport = 0;
  cb->started = 1;
  cb->stopped = 0;
}

ZB_EXTERN_C ZB_API int ZB_CALL zb_Cb_Tick(DCallback_* cb, uint32_t n) {
  if (!cb) return 1;
  if (cb->stopped) return 0;
  if (cb->cascade && cb->cascade->outer && cb->cascade->outer->stopped) {
    cb->stopped = 1;
    return 0;
  }
  cb->done = (n > UINT32_MAX - cb->done) ? UINT32_MAX : cb->done + n;
  cb->sinceReport = (n > UINT32_MAX - cb->sinceReport) ? UINT32_MAX : cb->sinceReport + n;
  if (cb->sinceReport >= cb->step) {
    cb->sinceReport = 0;
    return Deliver(cb, cb->done, cb->total);
  }
  return 1;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Finish(DCallback_* cb) {
  if (!cb) return;
  // Ticks not yet reported (the step was not reached) are reported now.
  if (cb->started && !cb->stopped && cb->sinceReport) Deliver(cb, cb->done, cb->total);
  cb->sinceReport = 0;
  cb->started = 0;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_InitInternalCallBack(DCallbackCascade_* c, DCallback_* outer, uint32_t steps, uint32_t scale) {
  if (!c) return;
  c->outer = outer;
  c->steps = steps ? steps : 1;
  c->scale = scale ? scale : 1;
  c->current = 0;
  c->reserved = 0;
  // An outer callback nobody started takes the cascade's own range.
  if (outer && !outer->started) {
    uint64_t range = static_cast<uint64_t>(c->steps) * c->scale;
    zb_Cb_Start(outer, range > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(range), 1);
    c->reserved = 1;  // we started it, so we finish it
  }
}

ZB_EXTERN_C ZB_API int ZB_CALL zb_Cascade_CheckInternalCallBack(DCallbackCascade_* c, uint32_t step) {
  if (!c || !c->outer) return 1;
  c->current = std::min(step, c->steps);
  return DeliverCascade(c, static_cast<uint64_t>(c->current) * c->scale);
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_FinishInternalCallBack(DCallbackCascade_* c) {
  if (!c || !c->outer) return;
  c->current = c->steps;
  if (!c->outer->stopped) DeliverCascade(c, static_cast<uint64_t>(c->steps) * c->scale);
  if (c->reserved) {
    c->outer->started = 0;
    c->outer->sinceReport = 0;
    c->reserved = 0;
  }
}

ZB_EXTERN_C ZB_API void ZB_CALL DCallbackCascade2DCallback(DCallbackCascade_* c, DCallback_* inner) {
  if (!inner) return;
  inner->cascade = c;
  inner->cascadeStep = c ? c->current : 0;
}
