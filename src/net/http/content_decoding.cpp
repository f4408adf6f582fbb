// The content codings' decoders over zlib, Brotli and zstd; see content_decoding.h.
#include "net/http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>

#include "text/ascii_case.h"

namespace karvelo::net {

// Undoes content codings in a chain of stages, each a streaming decoder with its own output
// buffer. for_codings builds the chain; feed pushes coded bytes into the first stage, whose blocks
// go straight into the next and at last to the sink; finish, called after the last feed, checks
// that the streams reached their ends. Errors travel as text, with an empty string for none. A
// sink that wants no more answers false, which unwinds the chain without an error.
class ContentDecoding::Stage {
 public:
  explicit Stage(std::string name) : name_(std::move(name)), buffer_(kDecodedBlockBytes, '\0') {}
  virtual ~Stage() = default;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Decodes `in`, handing each block it gives to `out`; answers "" or why it cannot.
  std::string feed(std::string_view in, const DecodedSink& out) {
    // An empty piece after the end is accepted; further bytes are an error unless the coding
    // allows another stream.
    if (ended_ && !in.empty() && !continues_after_end()) return trailing();
    return decode(in, out);
  }
  // Whether the coded stream reached its own end.
  bool ended() const { return ended_; }
  const std::string& name() const { return name_; }

 protected:
  virtual std::string decode(std::string_view in, const DecodedSink& out) = 0;
  // Whether more bytes after an end begin another stream (zstd's frames).
  virtual bool continues_after_end() const { return false; }

  std::string invalid(std::string_view detail) const {
    return "the body's " + name_ + " coding is not valid (" + std::string(detail) + ")";
  }
  std::string trailing() const {
    return "the body goes on after the end of its " + name_ + " coding";
  }

  std::string name_;
  // Reused for each block, so a view handed to the sink holds only until that call returns.
  std::string buffer_;
  bool ended_ = false;
};

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// gzip, and deflate in the zlib format or raw, as its first two bytes tell.
class ZlibStage final : public ContentDecoding::Stage {
 public:
  explicit ZlibStage(bool gzip) : Stage(gzip ? "gzip" : "deflate"), gzip_(gzip) {}
  ~ZlibStage() override {
    // inflateEnd needs a stream that inflateInit2 has set up, and a deflate body shorter than two
    // bytes never gets that far.
    if (ready_) inflateEnd(&z_);
  }

 private:
  std::string decode(std::string_view in, const DecodedSink& out) override {
    if (!ready_) {
      if (gzip_) {
        // 15 is the largest window, and the 16 added to it makes zlib expect a gzip wrapper.
        if (!start(15 + 16)) return "out of memory";
      } else {
        // The two bytes may come in separate pieces, so they gather in head_ and nothing is
        // decoded before both are there.
        const std::size_t take = std::min(2 - head_.size(), in.size());
        head_.append(in.substr(0, take));
        in.remove_prefix(take);
        if (head_.size() < 2) return {};
        const auto b0 = static_cast<unsigned char>(head_[0]);
        const auto b1 = static_cast<unsigned char>(head_[1]);
        // A zlib header has 8 in its low four bits and is a multiple of 31 as a 16-bit number: 78
        // 9C is 30876 = 31 * 996. The negative window size below selects raw deflate.
        const bool zlib_format = (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0;
        if (!start(zlib_format ? 15 : -15)) return "out of memory";
        const std::string head = std::move(head_);
        bool wanted = true;
        // The gathered bytes go in first. They can already be a whole stream (raw 03 00 is an
        // empty one), and the call below then turns down whatever follows.
        if (std::string failed = inflate_some(head, out, wanted); !failed.empty() || !wanted) {
          return failed;
        }
      }
    }
    bool wanted = true;
    return inflate_some(in, out, wanted);
  }

  bool start(int window_bits) {
    ready_ = inflateInit2(&z_, window_bits) == Z_OK;
    return ready_;
  }

  // Decodes in, one buffer at a time. A refusal by the sink also answers an empty string, so
  // wanted is set to false to tell decode not to go on with the rest.
  std::string inflate_some(std::string_view in, const DecodedSink& out, bool& wanted) {
    if (ended_) return in.empty() ? std::string() : trailing();
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      z_.avail_out = static_cast<uInt>(buffer_.size());
      const int code = inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = buffer_.size() - z_.avail_out;
      // Z_BUF_ERROR only says that no progress was possible, so it is no failure. Z_NEED_DICT is
      // one, since no dictionary is set.
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
        return invalid(z_.msg ? z_.msg : "zlib error " + std::to_string(code));
      }
      if (produced > 0 && !out(std::string_view(buffer_.data(), produced))) {
        wanted = false;
        return {};
      }
      if (code == Z_STREAM_END) {
        ended_ = true;
        return z_.avail_in > 0 ? trailing() : std::string();
      }
      // A full buffer may leave decoded bytes inside zlib, so the loop goes round again even with
      // no input left.
      if (z_.avail_in == 0 && z_.avail_out != 0) return {};
      if (code == Z_BUF_ERROR && z_.avail_out != 0) return {};
    }
  }

  bool gzip_;
  bool ready_ = false;
  std::string head_;  // deflate: the first bytes, until they tell the format
  z_stream z_{};
};

class BrotliStage final : public ContentDecoding::Stage {
 public:
  BrotliStage() : Stage("br"), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliStage() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }

 private:
  std::string decode(std::string_view in, const DecodedSink& out) override {
    // A failed allocation in the constructor is reported here, at the first bytes.
    if (!state_) return "out of memory";
    auto next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::size_t available_in = in.size();
    for (;;) {
      auto next_out = reinterpret_cast<std::uint8_t*>(buffer_.data());
      std::size_t available_out = buffer_.size();
      const BrotliDecoderResult result = BrotliDecoderDecompressStream(
          state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      if (result == BROTLI_DECODER_RESULT_ERROR) {
        return invalid(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
      }
      const std::size_t produced = buffer_.size() - available_out;
      if (produced > 0 && !out(std::string_view(buffer_.data(), produced))) return {};
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        ended_ = true;
        return available_in > 0 ? trailing() : std::string();
      }
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return {};
    }
  }

  BrotliDecoderState* state_;
};

// A zstd body may hold several frames one after the other; it ends where a frame does.
class ZstdStage final : public ContentDecoding::Stage {
 public:
  ZstdStage() : Stage("zstd"), context_(ZSTD_createDCtx()) {}
  ~ZstdStage() override { ZSTD_freeDCtx(context_); }

 private:
  // Lets Stage::feed pass the bytes after a finished frame on to decode, where the next frame
  // starts.
  bool continues_after_end() const override { return true; }

  std::string decode(std::string_view in, const DecodedSink& out) override {
    if (!context_) return "out of memory";
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    for (;;) {
      ZSTD_outBuffer output{buffer_.data(), buffer_.size(), 0};
      const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
      if (ZSTD_isError(result)) return invalid(ZSTD_getErrorName(result));
      if (output.pos > 0 && !out(std::string_view(buffer_.data(), output.pos))) return {};
      if (output.pos > 0 || input.pos > 0) ended_ = result == 0;
      // With the input used up, room left in the buffer shows that zstd has no more output to give
      // for now.
      if (input.pos == input.size && output.pos < output.size) return {};
    }
  }

  ZSTD_DCtx* context_;
};

}  // namespace

// These are defined here, where Stage is a complete type, because the unique_ptrs in stages_ must
// be able to delete it.
ContentDecoding::ContentDecoding() = default;
ContentDecoding::~ContentDecoding() = default;
ContentDecoding::ContentDecoding(ContentDecoding&&) noexcept = default;
ContentDecoding& ContentDecoding::operator=(ContentDecoding&&) noexcept = default;

// Builds the stages in reverse: "gzip, br" gives Brotli first, then gzip. error is written only on
// failure, and the object returned then has no stages and would hand bytes on unchanged, so the
// caller has to check error first.
ContentDecoding ContentDecoding::for_codings(std::string_view codings, std::string& error) {
  ContentDecoding decoding;
  while (!codings.empty()) {
    const auto comma = codings.find(',');
    const std::string name = text::ascii_lowered(trimmed(codings.substr(0, comma)));
    codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
    std::unique_ptr<Stage> stage;
    if (name == "gzip" || name == "x-gzip") {
      stage = std::make_unique<ZlibStage>(true);
    } else if (name == "deflate") {
      stage = std::make_unique<ZlibStage>(false);
    } else if (name == "br") {
      stage = std::make_unique<BrotliStage>();
    } else if (name == "zstd") {
      stage = std::make_unique<ZstdStage>();
    } else if (name.empty() || name == "identity") {
      continue;
    } else {
      error = "the body comes in the content coding \"" + name + "\", which cannot be undone";
      return {};
    }
    // The last coding listed was applied last: it is undone first.
    decoding.stages_.insert(decoding.stages_.begin(), std::move(stage));
  }
  return decoding;
}

// stopped_ outlives the call: once the sink has refused a block, later calls deliver nothing and
// answer an empty string.
std::string ContentDecoding::feed(std::string_view coded, const DecodedSink& sink) {
  if (coded.empty()) return {};
  any_byte_ = true;
  std::string failure;
  // Each stage's blocks go through the stages after it, the last one's to the sink.
  std::function<bool(std::size_t, std::string_view)> pass = [&](std::size_t index,
                                                                std::string_view block) {
    if (stopped_ || !failure.empty()) return false;
    if (index == stages_.size()) {
      stopped_ = !sink(block);
      return !stopped_;
    }
    std::string failed = stages_[index]->feed(
        block, [&](std::string_view decoded) { return pass(index + 1, decoded); });
    // When a later stage has failed, this one only saw a refusal and answers an empty string, so
    // the later stage's message stays.
    if (!failed.empty()) failure = std::move(failed);
    return failure.empty() && !stopped_;
  };
  pass(0, coded);
  return failure;
}

std::string ContentDecoding::finish() const {
  // A body without a single byte passes, whatever codings were named.
  if (!any_byte_) return {};
  for (const auto& stage : stages_) {
    if (!stage->ended()) return "the body ends before the end of its " + stage->name() + " coding";
  }
  return {};
}

}  // namespace karvelo::net
