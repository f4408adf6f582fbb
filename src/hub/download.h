// The model download routine shared by download_model and download_custom_model: it stores
// the model's description, streams the GGUF file named by it into "<filename>.part" with
// progress chunks (the first piece's, then at most four a second, and the last piece's), and
// installs the file and MODEL.json only after a complete 2xx transfer that left a whole model
// (models/whole_model.h). Every stream it begins ends with exactly one final chunk and stops
// listening for its abort. Runs on the calling thread (a thread of its own: it blocks for the whole
// transfer); downloads into different model folders run independently. Each address goes where
// download_target (download_address.h) sends it: a hub's own address to its configured
// endpoint, with the Hugging Face token when it is that endpoint's.
#pragma once

#include <string>

#include "app/app_handle.h"
#include "hub/hub_error.h"
#include "models/model_args.h"

namespace karvelo::hub {

// Installs the model args.model / args.tag described by `info_text` (the JSON text of an Info,
// stored byte for byte as MODEL.json), reporting on the stream `id`. Answers "" when the model
// was installed or the stream was aborted. Fails, before any chunk, with models::kFolderBusy
// when another download or an import writes the same model folder; and, after its final chunk, with
// the reason of the transfer that decided the outcome when nothing was installed ("Download error:
// 404 Not Found" for a non-2xx answer, which is not retried; the client's text for a transfer that
// failed; "the download is incomplete: <reason>" for a file that is not a whole model, and
// the import's refusal (split_part_refusal) for one part of a split model, by its name or its
// metadata; when url_cn was tried after the first, the first one's reason, "; then the
// mirror: " and url_cn's; url_cn is not tried when it is empty or comes to the address that
// failed; a file sent in a content coding is installed decoded, and one whose coding cannot be
// undone, or whose coded stream does not reach its end, fails; a partial file is deleted, and
// so are the folders the routine made for the model when they are empty again), or
// with the text of the step that failed ("failed to get app_data_dir", "Could not create
// data directory", "Error creating file: <reason>", the record's reading failure, "GGUF file
// not found" for a "filename" that is not one name inside the folder or that names one of the
// folder's record files or their partial forms (nothing is requested or written then), the
// system's reason for the model file, "Model.json rename failed"). Each transfer may take 30 s
// to connect and fails when no byte arrives for 120 s; an abort of the stream, or the
// application's shutdown, ends it within a second.
HubResult<std::string> download_with_progress(app::AppHandle& handle, const std::string& id,
                                              const models::ModelArgs& args,
                                              const std::string& info_text);

}  // namespace karvelo::hub
