// The download routine; see download.h. The abort listener only sets the stream's stop flag,
// which the HTTP client reads after each piece and about once a second while it waits.
#include "hub/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>
#include <vector>

#include "app/console.h"
#include "app/files.h"
#include "app/lifecycle.h"
#include "app/temporary_journal.h"
#include "commands/stream.h"
#include "hub/download_address.h"
#include "hub/hub_settings.h"
#include "models/folder_claim.h"
#include "models/model_store.h"
#include "models/models_tree.h"
#include "models/record_writer.h"
#include "models/whole_model.h"
#include "net/http/http_client.h"
#include "net/http/http_status.h"
#include "runtime/stop_relay.h"

namespace karvelo::hub {
namespace {

namespace fs = std::filesystem;

// The largest piece the client hands over at once; a piece that waits this long goes over
// smaller, and progress is told at most this often (and for the last piece).
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::string_view kPartSuffix = app::kDownloadPartSuffix;
// Between the first address's reason and the mirror's when both transfers failed.
constexpr char kThenMirror[] = "; then the mirror: ";
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kStallLimit{120};

std::error_code last_error() { return {errno, std::system_category()}; }

// The model file being received, open for writing from its start.
class PartFile {
 public:
  explicit PartFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}

  bool is_open() const { return fd_.get() >= 0; }
  int fd() const { return fd_.get(); }
  std::error_code append(std::string_view bytes) { return app::write_all(fd_.get(), bytes); }

  // Empties the file and writes again from its start.
  std::error_code rewind() {
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
      return last_error();
    }
    return {};
  }

  std::error_code close() { return fd_.close(); }

 private:
  app::Descriptor fd_;
};

// {"total": T, "completed": C}
std::string progress_text(std::uint64_t total, std::uint64_t completed) {
  return "{\"total\": " + std::to_string(total) + ", \"completed\": " + std::to_string(completed) +
         "}";
}

// How a transfer that did not fail ended.
struct TransferEnd {
  enum class How {
    kComplete,  // a 2xx answer whose every announced byte arrived
    kRefused,   // a non-2xx answer: nothing written
    kAborted,
  };
  How how = How::kComplete;
  std::string refusal{};  // kRefused: "Download error: <status> <reason phrase>"
};

// What a transfer is sent with besides its address.
struct TransferContext {
  commands::Stream& stream;
  std::stop_token stop;
  net::HttpTestSeams seams;
};

// One transfer of `target` into `file`, reporting each piece on the context's stream.
HubResult<TransferEnd> download_to_file(const HubResult<DownloadTarget>& target, PartFile& file,
                                        const TransferContext& context) {
  if (!target) return target.error();
  const std::string& address = target->url;
  std::uint64_t total = 0;
  std::optional<std::chrono::steady_clock::time_point> last_told;
  std::optional<std::string> refusal;
  std::optional<HubError> fault;
  const net::HttpBodySink sink{
      [&](const net::HttpHead& head) {
        if (head.status < 200 || head.status > 299) {
          refusal = "Download error: " + net::status_line(head.status);
          app::eprint_line(*refusal);
          return false;
        }
        if (!head.content_length) {
          fault = HubError("the response declares no Content-Length for " + address);
          return false;
        }
        total = *head.content_length;
        return true;
      },
      [&](std::string_view piece, std::uint64_t arrived) {
        if (const std::error_code error = file.append(piece)) {
          fault = HubError(app::os_text(error));
          return false;
        }
        // The bytes that came against the announced length, which for a coded body count
        // its coded bytes (the file comes out larger): the first piece, then at most one a
        // quarter second, and the piece that completes the length.
        const auto now = std::chrono::steady_clock::now();
        if (last_told && now - *last_told < kProgressInterval && arrived < total) return true;
        last_told = now;
        if (!context.stream.emit(progress_text(std::max(total, arrived), arrived))) {
          fault = HubError("the progress chunk could not be emitted");
          return false;
        }
        return true;
      }};
  net::HttpRequest request;
  request.url = address;
  request.headers = target->headers;
  request.limits.connect = kConnectLimit;
  request.limits.stall = kStallLimit;
  request.piece_size = kPieceBytes;
  request.piece_interval = kProgressInterval;
  // The file the hub holds, also when a mirror sends it in a content coding unasked; a coding
  // that cannot be undone fails the transfer.
  request.decode_content = true;
  request.ask_for_codings = false;
  request.test_seams = context.seams;
  auto transfer = net::send_streamed(request, sink, context.stop);
  if (!transfer) return app::pass_up<HubError>(transfer.error());
  if (fault) return *std::move(fault);
  if (refusal) return TransferEnd{TransferEnd::How::kRefused, *std::move(refusal)};
  return TransferEnd{transfer->end == net::HttpEnd::kAborted ? TransferEnd::How::kAborted
                                                             : TransferEnd::How::kComplete};
}

// One transfer into `file`, named `name` in the model folder, and the check of what it left:
// a file that is not a whole model fails the transfer, one part of a split model with the
// import's reason.
HubResult<TransferEnd> download_whole(const HubResult<DownloadTarget>& target, PartFile& file,
                                      const TransferContext& context, const std::string& name) {
  auto end = download_to_file(target, file, context);
  if (!end || end->how != TransferEnd::How::kComplete) return end;
  if (auto whole = models::check_whole_model(file.fd(), name); !whole) {
    if (whole.error().rejects_command()) return HubError(whole.error().message());
    return HubError("the download is incomplete: " + whole.error().message());
  }
  app::print_line("File downloaded successfully.");
  return end;
}

// Whether two addresses come to the same request, or to the same refusal.
bool same_request(const HubResult<DownloadTarget>& a, const HubResult<DownloadTarget>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().message() == b.error().message();
}

// The first address: "url_cn" for a user whose first language ends in "-CN", when there is one.
const std::string& first_address(const app::AppPaths& paths, const models::Info& info) {
  if (!paths.preferred_language) return info.url;
  const std::string& language = *paths.preferred_language;
  app::print_line("locale: " + language);
  return language.ends_with("-CN") && !info.url_cn.empty() ? info.url_cn : info.url;
}

// The file the model is received into, beside the model file: "<filename>.part". A model file
// named as the partial form of a record file ("MODEL.json.part") is refused like a record file
// itself, so that no download writes anything under a record's names.
models::Result<fs::path> part_path_for(const fs::path& target) {
  const std::string name = target.filename().string();
  if (name.ends_with(kPartSuffix) &&
      models::is_record_file(std::string_view(name).substr(0, name.size() - kPartSuffix.size()))) {
    return models::Error(std::string(models::kGgufFileNotFound));
  }
  return fs::path(target.string() + std::string(kPartSuffix));
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The folders a download creates for its model, from the model folder up to the first one
// that was there before; those still empty at the end go again, so a download that installs
// nothing leaves no empty model folder behind. A folder something else has since written into
// stays.
class NewFolders {
 public:
  explicit NewFolders(const fs::path& folder) {
    std::error_code ignored;
    for (fs::path dir = folder; !dir.empty() && !fs::exists(dir, ignored);
         dir = dir.parent_path()) {
      if (dir == dir.parent_path()) break;
      created_.push_back(dir);
    }
  }
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders() {
    for (const fs::path& dir : created_) {
      std::error_code ignored;
      if (!fs::is_empty(dir, ignored) || ignored) return;
      fs::remove(dir, ignored);
    }
  }

 private:
  std::vector<fs::path> created_;  // the model folder first
};

// Everything of the routine between its listener and its final chunk.
HubResult<std::string> run_download(const app::AppPaths& paths, const HubSettings& settings,
                                    const std::optional<fs::path>& folder,
                                    const TransferContext& context, const std::string& info_text) {
  if (paths.app_data_dir.empty()) return HubError(std::string(models::kAppDataDirUnresolved));
  if (!folder) return HubError("the model name and the tag must each name one folder");
  const NewFolders new_folders(*folder);
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return HubError(std::string(models::kFolderNotCreated));

  const fs::path record_temp = *folder / models::kRecordTempFile;
  // Both temporaries are journaled and locked while the routine runs, so that what a killed
  // process left goes at a later start (temporary_journal.h).
  app::JournaledTemporary record_entry =
      app::JournaledTemporary::begin(record_temp, app::TemporaryForm::kModelDownload);
  if ((error = models::write_record(*folder, models::kRecordTempFile, info_text))) {
    return HubError("Error creating file: " + app::os_text(error));
  }
  record_entry.made(record_temp);
  auto info = models::read_info_file(record_temp);
  if (!info) return app::pass_up<HubError>(info.error());
  // A refused file name leaves the folder as it was: the record copy just written goes too.
  auto target = models::gguf_path_in(*folder, info.value());
  auto part_path = target ? part_path_for(target.value()) : target;
  if (!part_path) {
    remove_quietly(record_temp);
    return app::pass_up<HubError>(part_path.error());
  }
  const fs::path& part = part_path.value();
  app::JournaledTemporary part_entry =
      app::JournaledTemporary::begin(part, app::TemporaryForm::kModelDownload);
  PartFile file(part);
  if (!file.is_open()) return HubError(app::os_text(last_error()));
  part_entry.made(part);

  const auto first = download_target(settings, first_address(paths, info.value()));
  const auto mirror = download_target(settings, info.value().url_cn);
  const std::string name = target.value().filename().string();
  auto end = download_whole(first, file, context, name);
  if (!end) app::print_line(end.error().message());
  // url_cn is tried after a failed first transfer, unless it is empty (no address) or comes to
  // the same request.
  if (!end && !info.value().url_cn.empty() && !same_request(first, mirror)) {
    const std::string first_reason = end.error().message();
    if ((error = file.rewind())) {
      end = HubError(app::os_text(error));
    } else {
      end = download_whole(mirror, file, context, name);
      if (!end) app::print_line(end.error().message());
      // The first address's reason comes first; the mirror's follows it.
      if (!end) {
        end = HubError(first_reason + kThenMirror + end.error().message());
      } else if (end->how == TransferEnd::How::kRefused) {
        end->refusal = first_reason + kThenMirror + end->refusal;
      }
    }
  }
  const std::error_code closed = file.close();
  if (!end || end->how != TransferEnd::How::kComplete || closed) {
    remove_quietly(part);
    remove_quietly(record_temp);
    // The transfer that decided the outcome says why nothing was installed.
    if (!end) return std::move(end).error();
    if (end->how == TransferEnd::How::kRefused) return HubError(std::move(end->refusal));
    if (end->how == TransferEnd::How::kAborted) return std::string();
    return HubError(app::os_text(closed));
  }
  fs::rename(part, target.value(), error);
  if (error) {
    remove_quietly(part);
    remove_quietly(record_temp);
    return HubError(app::os_text(error));
  }
  if (models::install_record(*folder)) return HubError("Model.json rename failed");
  return std::string();
}

}  // namespace

HubResult<std::string> download_with_progress(app::AppHandle& handle, const std::string& id,
                                              const models::ModelArgs& args,
                                              const std::string& info_text) {
  const app::AppPaths& paths = handle.paths();
  std::optional<fs::path> folder;
  if (const auto folders = models::ModelFolders::from(paths)) {
    if (auto dir = models::model_dir(folders.value(), args.model, args.tag)) {
      folder = std::move(dir).value();
    }
  }
  const auto claim = folder ? models::FolderClaim::take(*folder) : std::nullopt;
  if (folder && !claim) return HubError(std::string(models::kFolderBusy));
  commands::Stream stream(handle, id);
  // The stream's abort and the application's shutdown both end the transfer as an abort.
  const runtime::StopRelay stop{stream.stop_token(), app::shutdown_token(handle)};
  const TransferContext context{stream, stop.token(), net::http_test_seams(handle.state())};
  return run_download(paths, *hub_settings(handle), folder, context, info_text);
}

}  // namespace karvelo::hub
