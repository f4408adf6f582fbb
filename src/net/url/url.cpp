// The URL Standard's basic URL parser (without state override) as a state machine over the
// input's bytes, and its serializer. Every decision of the parser is on an ASCII byte, so
// the bytes of a non-ASCII character pass through whole into the buffers, where they are
// percent-encoded (paths, queries, fragments, user info) or handed to IDNA (hosts).
#include "net/url/url.h"

#include <limits>
#include <utility>

#include "json/utf8.h"
#include "net/url/idna.h"
#include "net/url/percent_encode.h"
#include "text/ascii_case.h"
#include "text/percent_decode.h"

namespace karvelo::net {
namespace {

// Lies outside the byte range 0 to 255, so the end of the input can't be confused with a byte
// 0xFF.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The scheme must already be lower case. The result points into the static table, so it stays
// valid after the call; null means the scheme is not special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The two characters count only when the text ends there or a delimiter follows: "C:" and "C|/x"
// match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || text::equals_ascii_case(segment, "%2e");
}

// The path encode set leaves "%" alone, so a "%2e" written in the input reaches this check
// unchanged and acts as a dot.
bool is_double_dot(std::string_view segment) {
  return segment == ".." || text::equals_ascii_case(segment, ".%2e") ||
         text::equals_ascii_case(segment, "%2e.") || text::equals_ascii_case(segment, "%2e%2e");
}

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// "%" is refused here although an opaque host may keep it: "a%2525b" is decoded once to "a%25b",
// and the percent sign left over makes the domain invalid.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

struct Host {
  Url::HostKind kind;
  std::string serialized;
  std::optional<IpAddress> address;
};

NetResult<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // For a lone "[" the last byte is the bracket itself, so it fails here and the size minus two
    // below cannot wrap.
    if (input.back() != ']') return NetError("invalid IPv6 address");
    const std::optional<IpAddress> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return NetError("invalid IPv6 address");
    return Host{Url::HostKind::kIpv6, "[" + address->to_string() + "]", address};
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        return NetError("invalid domain character");
      }
    }
    std::string encoded;
    percent_encode_append(encoded, input, EncodeSet::kC0Control);
    // Braced initialisers are evaluated left to right, so encoded is tested for emptiness before
    // it is moved from.
    return Host{encoded.empty() ? Url::HostKind::kEmpty : Url::HostKind::kOpaque,
                std::move(encoded), std::nullopt};
  }
  // Percent-decoding can yield bytes that are not UTF-8 even from valid text, so the repair comes
  // after it and before IDNA. "%65xample.com" becomes "example.com".
  const std::string domain = json::repair_utf8(text::percent_decode(input));
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) return NetError("invalid international domain name");
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return NetError("invalid domain character");
    }
  }
  const Ipv4Parse ipv4 = parse_ipv4_host(*ascii);
  switch (ipv4.status) {
    case Ipv4Parse::Status::kAddress:
      return Host{Url::HostKind::kIpv4, ipv4.address.to_string(), ipv4.address};
    case Ipv4Parse::Status::kInvalid:
      return NetError("invalid IPv4 address");
    case Ipv4Parse::Status::kNotIpv4:
      break;
  }
  return Host{Url::HostKind::kDomain, std::move(*ascii), std::nullopt};
}

}  // namespace

// The parser's state and its steps; a friend of Url so it fills the fields directly.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  NetResult<Url> run();

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // An index past the end reads as kEof, and so does the wrapped value pointer_ takes when it
  // steps back from zero.
  int at(std::size_t index) const {
    return index < input_.size() ? static_cast<unsigned char>(input_[index]) : kEof;
  }
  std::string_view remaining() const {
    return pointer_ + 1 < input_.size() ? input_.substr(pointer_ + 1) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    return pointer_ < input_.size() ? input_.substr(pointer_) : std::string_view();
  }
  bool special() const { return special_ != nullptr; }
  bool is_path_end(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  void set_host(Host host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.serialized);
    url_.host_address_ = host.address;
  }
  void set_empty_host() { set_host(Host{Url::HostKind::kEmpty, "", std::nullopt}); }
  void copy_host_from(const Url& other) {
    url_.host_kind_ = other.host_kind_;
    url_.host_ = other.host_;
    url_.host_address_ = other.host_address_;
  }
  void shorten_path() {
    std::vector<std::string>& path = url_.path_segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // One step of the machine for the byte c at pointer_; a failure ends the parse.
  std::optional<NetError> step(int c);

  // A view, not a copy: the text, like the base, must outlive the parser.
  std::string_view input_;
  const Url* base_;
  Url url_;
  // Has to be looked up again whenever url_.scheme_ is set, since the delimiters and the host
  // rules depend on it.
  const SpecialScheme* special_ = nullptr;
  State state_ = State::kSchemeStart;
  std::size_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across several "@", so later text still goes to the password: "u:p@q@h" gives the
  // password "p%40q".
  bool password_token_seen_ = false;
};

// run() advances pointer_ after each step, so a state that lowers it by one hands the same byte to
// the next state. At index zero the unsigned value wraps, and the increment brings it back to
// zero.
std::optional<NetError> UrlParser::step(int c) {
  switch (state_) {
    case State::kSchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_ += text::ascii_lower(static_cast<char>(c));
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        --pointer_;
      }
      return std::nullopt;

    case State::kScheme:
      if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += text::ascii_lower(static_cast<char>(c));
      } else if (c == ':') {
        url_.scheme_ = std::move(buffer_);
        buffer_.clear();
        special_ = find_special(url_.scheme_);
        if (url_.scheme_ == "file") {
          state_ = State::kFile;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (at(pointer_ + 1) == '/') {
          state_ = State::kPathOrAuthority;
          ++pointer_;
        } else {
          // The single element is created here because the opaque path state appends straight to
          // it.
          url_.opaque_path_ = true;
          url_.path_segments_.assign(1, std::string());
          state_ = State::kOpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::kNoScheme;
        pointer_ = static_cast<std::size_t>(-1);  // start over from the first byte
      }
      return std::nullopt;

    case State::kNoScheme:
      if (base_ == nullptr) return NetError("relative URL without a base");
      // An opaque path has no segments to resolve against, so only a fragment may be added: "#f"
      // on "mailto:x" gives "mailto:x#f".
      if (base_->opaque_path_ && c != '#') {
        return NetError("relative URL with a cannot-be-a-base base");
      }
      if (base_->opaque_path_) {
        url_.scheme_ = base_->scheme_;
        special_ = find_special(url_.scheme_);
        url_.opaque_path_ = true;
        url_.path_segments_ = base_->path_segments_;
        url_.query_ = base_->query_;
        url_.fragment_ = std::string();
        state_ = State::kFragment;
      } else {
        state_ = base_->scheme_ != "file" ? State::kRelative : State::kFile;
        --pointer_;
      }
      return std::nullopt;

    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && at(pointer_ + 1) == '/') {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::kRelative;
        --pointer_;
      }
      return std::nullopt;

    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;

    case State::kRelative:
      url_.scheme_ = base_->scheme_;
      special_ = find_special(url_.scheme_);
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::kRelativeSlash;
        return std::nullopt;
      }
      // The base is copied before looking at the byte, so an empty reference yields the base with
      // its query but without its fragment.
      url_.username_ = base_->username_;
      url_.password_ = base_->password_;
      copy_host_from(*base_);
      url_.port_ = base_->port_;
      url_.path_segments_ = base_->path_segments_;
      url_.query_ = base_->query_;
      if (c == '?') {
        url_.query_ = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_ = std::string();
        state_ = State::kFragment;
      } else if (c != kEof) {
        url_.query_.reset();
        shorten_path();
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;

    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        // A single slash keeps the base's authority but not its path, which is left empty here and
        // filled by the path state.
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        copy_host_from(*base_);
        url_.port_ = base_->port_;
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;

    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(pointer_ + 1) == '/') {
        ++pointer_;
      } else {
        --pointer_;
      }
      return std::nullopt;

    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --pointer_;
      }
      return std::nullopt;

    case State::kAuthority:
      if (c == '@') {
        // Only the last "@" ends the user info. An earlier one turns out to belong to it and is
        // put back encoded: "a@b@h" gives the user name "a%40b". The "%" is not in the user info
        // set, so it isn't encoded twice.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char byte : buffer_) {
          // Only the first colon separates name from password; later ones are encoded, so
          // "u:p:q@h" gives the password "p%3Aq".
          if (byte == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
          percent_encode_append(target, std::string_view(&byte, 1), EncodeSet::kUserinfo);
        }
        buffer_.clear();
      } else if (is_path_end(c)) {
        if (at_sign_seen_ && buffer_.empty()) return NetError("empty host");
        pointer_ -= buffer_.size() + 1;
        buffer_.clear();
        state_ = State::kHost;
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::kHost:
      // Colons inside brackets belong to an IPv6 address, so "[::1]:80" is split only at the last
      // one.
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return NetError("empty host");
        NetResult<Host> host = parse_host(buffer_, !special());
        if (!host) return std::move(host).error();
        set_host(std::move(host).value());
        buffer_.clear();
        state_ = State::kPort;
      } else if (is_path_end(c)) {
        --pointer_;
        if (special() && buffer_.empty()) return NetError("empty host");
        NetResult<Host> host = parse_host(buffer_, !special());
        if (!host) return std::move(host).error();
        set_host(std::move(host).value());
        buffer_.clear();
        state_ = State::kPathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::kPort:
      if (is_ascii_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (is_path_end(c)) {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char digit : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(digit - '0');
            // Testing after each digit keeps port small enough that the next multiplication can't
            // overflow, however many digits follow. Leading zeros are harmless: "0080" is 80.
            if (port > 65535) return NetError("invalid port number");
          }
          if (special() && special_->default_port == port) {
            url_.port_.reset();
          } else {
            url_.port_ = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::kPathStart;
        --pointer_;
      } else {
        return NetError("invalid port number");
      }
      return std::nullopt;

    case State::kFile:
      url_.scheme_ = "file";
      special_ = find_special(url_.scheme_);
      // An empty host rather than none, so that the serialized URL keeps its "//".
      set_empty_host();
      if (c == '/' || c == '\\') {
        state_ = State::kFileSlash;
      } else if (base_ != nullptr && base_->scheme_ == "file") {
        copy_host_from(*base_);
        url_.path_segments_ = base_->path_segments_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query_.reset();
          if (!starts_with_windows_drive_letter(rest_from_pointer())) {
            shorten_path();
          } else {
            url_.path_segments_.clear();
          }
          state_ = State::kPath;
          --pointer_;
        }
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;

    case State::kFileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::kFileHost;
      } else {
        if (base_ != nullptr && base_->scheme_ == "file") {
          copy_host_from(*base_);
          if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
              !base_->path_segments_.empty() &&
              is_normalized_windows_drive_letter(base_->path_segments_[0])) {
            url_.path_segments_.push_back(base_->path_segments_[0]);
          }
        }
        state_ = State::kPath;
        --pointer_;
      }
      return std::nullopt;

    case State::kFileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
          state_ = State::kPath;  // the buffer is the path's first segment
        } else if (buffer_.empty()) {
          set_empty_host();
          state_ = State::kPathStart;
        } else {
          NetResult<Host> host = parse_host(buffer_, false);
          if (!host) return std::move(host).error();
          if (host->kind == Url::HostKind::kDomain && host->serialized == "localhost") {
            set_empty_host();
          } else {
            set_host(std::move(host).value());
          }
          buffer_.clear();
          state_ = State::kPathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query_ = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_ = std::string();
        state_ = State::kFragment;
      } else if (c != kEof) {
        state_ = State::kPath;
        if (c != '/') --pointer_;
      }
      return std::nullopt;

    case State::kPath:
      if (is_path_end(c)) {
        const bool slash = c == '/' || (special() && c == '\\');
        if (is_double_dot(buffer_)) {
          shorten_path();
          // A dot segment at the end still leaves a trailing slash, which an empty segment stands
          // for: "/a/b/.." becomes "/a/". When a slash follows, the next segment provides it.
          if (!slash) url_.path_segments_.emplace_back();
        } else if (is_single_dot(buffer_)) {
          if (!slash) url_.path_segments_.emplace_back();
        } else {
          // Only the first segment of a file path can be a drive, so a "C|" further down keeps its
          // bar.
          if (url_.scheme_ == "file" && url_.path_segments_.empty() &&
              is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          url_.path_segments_.push_back(std::move(buffer_));
        }
        buffer_.clear();
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        }
      } else {
        // Escapes already in the input pass through, since "%" is not in this set.
        const char byte = static_cast<char>(c);
        percent_encode_append(buffer_, std::string_view(&byte, 1), EncodeSet::kPath);
      }
      return std::nullopt;

    case State::kOpaquePath:
      if (c == '?') {
        url_.query_ = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_ = std::string();
        state_ = State::kFragment;
      } else if (c != kEof) {
        const char byte = static_cast<char>(c);
        percent_encode_append(url_.path_segments_[0], std::string_view(&byte, 1),
                              EncodeSet::kC0Control);
      }
      return std::nullopt;

    case State::kQuery:
      if (c == '#' || c == kEof) {
        // The encode set depends on the scheme: "'" becomes "%27" in special URLs only. Each
        // transition into this state sets query_ first, so the dereference is valid.
        percent_encode_append(*url_.query_, buffer_,
                              special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        buffer_.clear();
        if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return std::nullopt;

    case State::kFragment:
      if (c != kEof) {
        const char byte = static_cast<char>(c);
        percent_encode_append(*url_.fragment_, std::string_view(&byte, 1), EncodeSet::kFragment);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

NetResult<Url> UrlParser::run() {
  // The loop visits every byte and then the end once; steps move pointer_ back to revisit.
  for (;; ++pointer_) {
    const int c = at(pointer_);
    if (std::optional<NetError> failure = step(c)) return std::move(*failure);
    // pointer_ holds the wrapped value after a step back from index zero or a restart. It reads as
    // kEof and compares as past the end, so without the middle test a relative reference such as
    // "abc" would stop before being parsed.
    if (c == kEof && pointer_ != static_cast<std::size_t>(-1) && pointer_ >= input_.size()) {
      break;
    }
  }
  url_.serialize();
  return std::move(url_);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  const SpecialScheme* special = find_special(scheme_);
  return special != nullptr ? special->default_port : std::nullopt;
}

std::string Url::path() const {
  if (opaque_path_) return path_segments_.empty() ? std::string() : path_segments_[0];
  std::string out;
  // Each segment brings its own leading slash, so one empty segment gives "/" and no segments give
  // "".
  for (const std::string& segment : path_segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

bool Url::is_special() const { return find_special(scheme_) != nullptr; }

std::string Url::origin() const {
  if (scheme_ == "file" || !is_special()) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string Url::href_without_credentials() const { return serialize(false, true); }

std::string Url::path_and_query() const {
  std::string out = path();
  if (query_) out += "?" + *query_;
  return out;
}

// href_ is a cached copy, so this must run after the last change to the other fields.
void Url::serialize() { href_ = serialize(true, true); }

std::string Url::serialize(bool with_credentials, bool with_fragment) const {
  std::string out = scheme_ + ":";
  if (has_host()) {
    out += "//";
    if (with_credentials && (!username_.empty() || !password_.empty())) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_segments_.size() > 1 && path_segments_[0].empty()) {
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (with_fragment && fragment_) out += "#" + *fragment_;
  return out;
}

NetResult<Url> parse_url(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return NetError("URLs more than 4 GB are not supported");
  }
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (json::find_utf8_fault(cleaned)) cleaned = json::repair_utf8(cleaned);
  // The parser only views cleaned, which lives until run() returns; the resulting Url owns its
  // strings.
  return UrlParser(cleaned, base).run();
}

}  // namespace karvelo::net
