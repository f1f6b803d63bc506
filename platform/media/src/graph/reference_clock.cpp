// IReferenceClock over a GStreamer clock. Advise calls are served by one waiting thread
// per advice on the clock itself, so they follow the platform clock like the pipeline.
#include <gst/gst.h>

#include <map>
#include <mutex>

#include "ce/com_object.h"
#include "ce/sync.h"
#include "graph/gst_graph.h"
#include "gst/gst_ref.h"

namespace ce::media {
namespace {

class ReferenceClock final : public com::Object<IReferenceClock, IGstClockSource> {
public:
    explicit ReferenceClock(GstClock* clock) : clock_(gst::GRef<GstClock>::borrow(clock)) {}
    ~ReferenceClock() override {
        std::lock_guard guard(mu_);
        for (auto& [cookie, id] : advices_) {
            gst_clock_id_unschedule(id);
            gst_clock_id_unref(id);
        }
    }

    HRESULT GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = static_cast<REFERENCE_TIME>(gst_clock_get_time(clock_.get()) / 100);
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event,
                       DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        GstClockTime at = static_cast<GstClockTime>(base + stream) * 100;
        return advise(gst_clock_new_single_shot_id(clock_.get(), at), event, cookie);
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                           DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        if (period <= 0) return E_INVALIDARG;
        GstClockID id =
            gst_clock_new_periodic_id(clock_.get(), static_cast<GstClockTime>(start) * 100,
                                      static_cast<GstClockTime>(period) * 100);
        return advise(id, sem, cookie);
    }
    HRESULT Unadvise(DWORD_PTR cookie) override {
        std::lock_guard guard(mu_);
        auto it = advices_.find(cookie);
        if (it == advices_.end()) return S_FALSE;
        gst_clock_id_unschedule(it->second);
        gst_clock_id_unref(it->second);
        advices_.erase(it);
        return S_OK;
    }

    GstClock* Clock() override { return clock_.get(); }

private:
    static gboolean fire(GstClock*, GstClockTime, GstClockID, gpointer handle) {
        // Events are set; periodic advices release a semaphore, which SetEvent stands for.
        SetEvent(reinterpret_cast<HANDLE>(handle));
        return TRUE;
    }

    HRESULT advise(GstClockID id, DWORD_PTR handle, DWORD_PTR* cookie) {
        std::lock_guard guard(mu_);
        if (gst_clock_id_wait_async(id, fire, reinterpret_cast<gpointer>(handle), nullptr) !=
            GST_CLOCK_OK) {
            gst_clock_id_unref(id);
            return E_FAIL;
        }
        *cookie = ++next_;
        advices_[*cookie] = id;
        return S_OK;
    }

    gst::GRef<GstClock> clock_;
    std::mutex mu_;
    std::map<DWORD_PTR, GstClockID> advices_;
    DWORD_PTR next_ = 0;
};

}  // namespace

IReferenceClock* new_reference_clock(GstClock* clock) {
    return new ReferenceClock(clock);
}

}  // namespace ce::media
