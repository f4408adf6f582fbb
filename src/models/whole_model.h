// The check a model file passes before a download installs it: that it is a whole model, as
// llama.cpp's loader will read it, and not what a cut transfer, a short body or one part of a
// split model leaves. Pure functions of the file; safe from any thread.
#pragma once

#include <string_view>

#include "models/error.h"

namespace karvelo::models {

// Checks the GGUF file open at `descriptor` (read through it; it stays open), named `name`:
// its header, metadata and tensor table read (read_gguf), its tensor data has a layout
// (GgufContents::layout_fault), and every tensor's data lies within the file, the bound
// llama.cpp's loader checks before it reads a tensor. Fails with the reason ("tensor
// 'blk.1.attn_v.weight' ends at byte 473216 of a file of 356376 bytes"); rejects
// (Error::rejection, with split_part_refusal) one part of a split model, by its name or its
// metadata, before anything else is said of it.
Result<void> check_whole_model(int descriptor, std::string_view name);

}  // namespace karvelo::models
