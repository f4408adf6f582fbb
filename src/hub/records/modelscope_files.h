// The records of a ModelScope repository file listing: the envelope FilesRoot, its payload
// FilesData, one FilesFile per file and the repository's latest commit (FilesLatestCommitter,
// required although none of its values is used). Read from an object or from an array of the
// values in declaration order. Plain values; safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/records/modelscope_envelope.h"
#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::hub::modelscope {

// Turns the ModelScope answer that lists a repository's files into typed values. Each struct has a
// json_record overload beside it that ties JSON keys to members, and a call made with json::For<T>
// finds that overload through T's namespace. Reading goes from the outside in: the envelope's
// "Data" is a FilesData, whose "Files" become FilesFile values and whose "LatestCommitter" becomes
// one commit. A missing required key refuses the answer, even in a record whose values the listing
// does not use.
struct FilesLatestCommitter {
  std::optional<std::string> author_email;
  std::optional<std::string> author_name;
  // The dates of this record are signed 64-bit integers taken over as numbers; no unit or calendar
  // is applied here.
  std::int64_t authored_date = 0;
  std::int64_t committed_date = 0;
  std::optional<std::string> committer_email;
  std::optional<std::string> committer_name;
  std::int64_t created_at = 0;
  std::optional<std::string> id;
  std::optional<std::string> message;
  // Required, but it may be an empty list: "ParentIds": [] gives an empty vector, while an object
  // without the key is refused.
  std::vector<std::string> parent_ids;
  std::optional<std::string> short_id;
  std::optional<std::string> title;
};

constexpr auto json_record(json::For<FilesLatestCommitter>) {
  return json::record("FilesLatestCommitter",                                                    //
                      json::optional("AuthorEmail", &FilesLatestCommitter::author_email),        //
                      json::optional("AuthorName", &FilesLatestCommitter::author_name),          //
                      json::required("AuthoredDate", &FilesLatestCommitter::authored_date),      //
                      json::required("CommittedDate", &FilesLatestCommitter::committed_date),    //
                      json::optional("CommitterEmail", &FilesLatestCommitter::committer_email),  //
                      json::optional("CommitterName", &FilesLatestCommitter::committer_name),    //
                      json::required("CreatedAt", &FilesLatestCommitter::created_at),            //
                      json::optional("Id", &FilesLatestCommitter::id),                           //
                      json::optional("Message", &FilesLatestCommitter::message),                 //
                      json::required("ParentIds", &FilesLatestCommitter::parent_ids),            //
                      json::optional("ShortId", &FilesLatestCommitter::short_id),                //
                      json::optional("Title", &FilesLatestCommitter::title));
}

// One file of the repository; the listing uses name, path and size. "CommittedDate" is signed,
// "Size" unsigned.
struct FilesFile {
  std::optional<std::string> commit_message;
  std::int64_t committed_date = 0;
  std::optional<std::string> committer_name;
  bool in_check = false;
  bool is_lfs = false;
  std::string mode;
  std::string name;
  std::string path;
  std::string revision;
  // Held as text exactly as read; this record checks neither its length nor its digits.
  std::string sha256;
  std::uint64_t size = 0;
  std::string type;
};

// The order of these entries, not that of the struct's members, gives the array form: "Path" is
// the eighth entry, so it is the eighth value. A key added in the middle shifts every later
// position.
constexpr auto json_record(json::For<FilesFile>) {
  return json::record("FilesFile",                                                  //
                      json::optional("CommitMessage", &FilesFile::commit_message),  //
                      json::required("CommittedDate", &FilesFile::committed_date),  //
                      json::optional("CommitterName", &FilesFile::committer_name),  //
                      json::required("InCheck", &FilesFile::in_check),              //
                      json::required("IsLFS", &FilesFile::is_lfs),                  //
                      json::required("Mode", &FilesFile::mode),                     //
                      json::required("Name", &FilesFile::name),                     //
                      json::required("Path", &FilesFile::path),                     //
                      json::required("Revision", &FilesFile::revision),             //
                      json::required("Sha256", &FilesFile::sha256),                 //
                      json::required("Size", &FilesFile::size),                     //
                      json::required("Type", &FilesFile::type));
}

// The payload inside the envelope. Both FilesFile and FilesLatestCommitter must be complete before
// this point, since the latter is held by value.
struct FilesData {
  std::vector<FilesFile> files;  // in the order of the answer
  std::int32_t is_visual = 0;
  FilesLatestCommitter latest_committer;
};

constexpr auto json_record(json::For<FilesData>) {
  return json::record("FilesData",                                        //
                      json::required("Files", &FilesData::files),         //
                      json::required("IsVisual", &FilesData::is_visual),  //
                      json::required("LatestCommitter", &FilesData::latest_committer));
}

// Gives Envelope<FilesData> its record name. Without it the primary template's empty name would
// trip the static_assert in the envelope's json_record. It must stay ahead of the first use of
// that json_record with FilesData, because a specialization has to be declared before it would be
// instantiated implicitly.
template <>
inline constexpr std::string_view kEnvelopeName<FilesData> = "FilesRoot";

using FilesRoot = Envelope<FilesData>;

}  // namespace karvelo::hub::modelscope
