// A read-only IStream over shared bytes: Read, Seek, Stat and Clone; every writing call is refused.
#include "platform/win32/body_stream.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace velix::platform::win32 {
namespace {

// Serves shared bytes in memory through COM's IStream interface. Each stream has its own position_
// and its own handle on the bytes, so a clone moves independently of its source without copying
// the data. Read, CopyTo and Seek work from position_, and view() supplies the bytes, or an empty
// buffer when the handle is null. A stream starts with one reference and deletes itself when
// Release drops the last one. Only the count is atomic, so calls that move the position of one
// stream must not overlap.
const Bytes no_bytes;

class BodyStream final : public IStream {
 public:
  BodyStream(SharedBytes bytes, ULONGLONG position) : bytes_(std::move(bytes)), position_(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // All three interfaces lie on one inheritance line, so a single IStream pointer answers for
    // each of them.
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ISequentialStream: fewer bytes than asked means the end was reached (S_FALSE), as memory streams answer.
  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* read) override {
    if (into == nullptr && count != 0) return STG_E_INVALIDPOINTER;
    const Bytes& bytes = view();
    // A position at or past the end counts as nothing available; without the test the unsigned
    // subtraction would wrap to a huge number.
    const ULONGLONG available = position_ < bytes.size() ? bytes.size() - position_ : 0;
    // With 10 bytes, position 6 and a count of 8, 4 bytes are available, 4 are taken and the
    // answer is S_FALSE. The cast loses nothing, since the minimum never exceeds `count`.
    const auto taken = static_cast<ULONG>(std::min<ULONGLONG>(count, available));
    // Skipped for zero bytes because `into` may be null when `count` is 0.
    if (taken != 0) std::memcpy(into, bytes.data() + position_, taken);
    position_ += taken;
    if (read != nullptr) *read = taken;
    return taken == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return STG_E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* moved_to) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(view().size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // The move is signed: -4 from the end of 10 bytes gives position 6. A target past the end is
    // accepted, and later reads there return nothing.
    const LONGLONG target = base + move.QuadPart;
    // A refused seek returns before position_ is touched.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (moved_to != nullptr) moved_to->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    // The name pointer stays null from the reset above whatever flag was passed, so the caller has
    // no name to free.
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = view().size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = new (std::nothrow) BodyStream(bytes_, position_);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (to == nullptr) return STG_E_INVALIDPOINTER;
    const Bytes& bytes = view();
    const ULONGLONG available = position_ < bytes.size() ? bytes.size() - position_ : 0;
    // The count is cut to what remains, so asking for more than that copies up to the end and
    // still returns S_OK, unlike Read.
    ULONGLONG left = std::min<ULONGLONG>(count.QuadPart, available);
    ULONGLONG done = 0;
    while (left != 0) {
      // Write takes a 32-bit count, so longer bodies go out in pieces of at most 1 GiB.
      const auto chunk = static_cast<ULONG>(std::min<ULONGLONG>(left, 1u << 30));
      ULONG put = 0;
      const HRESULT wrote = to->Write(bytes.data() + position_ + done, chunk, &put);
      done += put;
      // Stopping at zero bytes matters even when the target reports success, or the loop would
      // never end.
      if (FAILED(wrote) || put == 0) break;
      left -= put;
    }
    // Bytes the target took before a failure count as consumed, so the position matches the totals
    // reported below.
    position_ += done;
    if (read != nullptr) read->QuadPart = done;
    if (written != nullptr) written->QuadPart = done;
    return left == 0 ? S_OK : STG_E_MEDIUMFULL;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

 private:
  // no_bytes lives at namespace scope, so the returned reference stays valid for a null handle
  // too.
  [[nodiscard]] const Bytes& view() const { return bytes_ ? *bytes_ : no_bytes; }

  std::atomic<ULONG> references_{1};
  SharedBytes bytes_;
  ULONGLONG position_;
};

}  // namespace

IStream* make_body_stream(SharedBytes bytes) { return new (std::nothrow) BodyStream(std::move(bytes), 0); }

}  // namespace velix::platform::win32
