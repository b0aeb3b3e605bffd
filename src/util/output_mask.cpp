/*
 * Holds one process-wide mask and applies it to single texts or to what is printed on std::cout
 * and std::cerr. The guard gives each stream a MaskingBuffer, which gathers characters up to a
 * newline or a flush and passes them through mask_output to the original buffer. The mask is
 * looked up each time, so a new one takes effect while the guard is in place.
 */
#include "util/output_mask.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>

namespace telvane::util {
namespace {

std::mutex& mask_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const OutputMask>& current_mask() {
  static std::shared_ptr<const OutputMask> mask;
  return mask;
}

// Collects a line, masks it whole and hands it to the stream's own buffer: a secret is never
// split between two writes of one line.
class MaskingBuffer final : public std::streambuf {
 public:
  explicit MaskingBuffer(std::streambuf* target) : target_(target) {}
  ~MaskingBuffer() override {
    std::lock_guard lock(mutex_);
    flush_line();
  }

 protected:
  int_type overflow(int_type ch) override {
    std::lock_guard lock(mutex_);
    // eof as the argument asks for a flush only; 0 reports success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return flush_line() ? 0 : traits_type::eof();
    return put(traits_type::to_char_type(ch)) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    for (std::streamsize i = 0; i < n; ++i)
      if (!put(s[i])) return i;
    return n;
  }
  int sync() override {
    std::lock_guard lock(mutex_);
    return flush_line() && target_->pubsync() == 0 ? 0 : -1;
  }

 private:
  bool put(char c) {
    line_.push_back(c);
    return c != '\n' || flush_line();
  }
  bool flush_line() {
    if (line_.empty()) return true;
    const std::string out = mask_output(std::move(line_));
    // A moved-from string has an unspecified value, so it is emptied before the next character
    // arrives.
    line_.clear();
    return target_->sputn(out.data(), static_cast<std::streamsize>(out.size())) ==
           static_cast<std::streamsize>(out.size());
  }

  std::mutex mutex_;
  std::streambuf* target_;
  std::string line_;
};

}  // namespace

void set_output_mask(OutputMask mask) {
  auto next = mask ? std::make_shared<const OutputMask>(std::move(mask)) : nullptr;
  std::lock_guard lock(mask_mutex());
  current_mask() = std::move(next);
}

std::string mask_output(std::string text) {
  std::shared_ptr<const OutputMask> mask;
  {
    std::lock_guard lock(mask_mutex());
    mask = current_mask();
  }
  // Runs on a shared copy outside the lock, so set_output_mask can replace the mask without
  // destroying the one in use.
  return mask ? (*mask)(std::move(text)) : text;
}

struct MaskedStandardStreams::Impl {
  // Members are initialised in declaration order: the original buffers must be read before the
  // masking ones are built on them.
  std::streambuf* out_before = std::cout.rdbuf();
  std::streambuf* err_before = std::cerr.rdbuf();
  MaskingBuffer out{out_before};
  MaskingBuffer err{err_before};
};

MaskedStandardStreams::MaskedStandardStreams() : impl_(new Impl) {
  std::cout.rdbuf(&impl_->out);
  std::cerr.rdbuf(&impl_->err);
}

MaskedStandardStreams::~MaskedStandardStreams() {
  // Flushed while the masking buffers are still installed, so an unfinished last line is masked
  // too. The streams must get their own buffers back before the Impl is deleted, or they would
  // point to freed memory.
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(impl_->out_before);
  std::cerr.rdbuf(impl_->err_before);
  delete impl_;
}

}  // namespace telvane::util
