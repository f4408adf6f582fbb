// The bodies of the configuration commands: what each answers once its arguments are read. The
// command layer writes the answers as JSON. Safe from any number of threads.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "store/config.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/replies.h"

namespace karvelo::store {

inline constexpr std::string_view kConfigCreated = "Config succcessfully added";
inline constexpr std::string_view kConfigUpdated = "Config succcessfully updated";
inline constexpr std::string_view kConfigDeleted = "Config succcessfully deleted";
inline constexpr std::string_view kConfigNotInserted = "could not insert config";
inline constexpr std::string_view kConfigNotDeleted = "could not delete config";
inline constexpr std::string_view kConfigsNotListed = "Cannot find configs in page";

// `create_config`: answers "success", kConfigCreated, no data; an existing key or any failure
// rejects with kConfigNotInserted and changes nothing.
CommandResult<TextResponse> create_config(Pool& pool, const config::Model& form);

// `update_config`: sets the value of entry `id`; answers "success", kConfigUpdated and the
// stored entry, or "error", "Failed to update: " + the store error's text and no data. Never
// rejects.
CommandResponse<config::Model> update_config(Pool& pool, std::string_view id,
                                             const config::Model& form);

// `delete_config`: answers "success", kConfigDeleted, no data; rejects with kConfigNotDeleted
// when no entry has the key or a statement fails.
CommandResult<TextResponse> delete_config(Pool& pool, std::string_view id);

// `list_configs`: prints "num_pages: N" and answers the page's entries by key; the keyword is
// ignored. Rejects with "page_size should not be zero", kPageOutOfRange or kConfigsNotListed.
CommandResult<std::vector<config::Model>> list_configs(Pool& pool, const Params& params);

// `get_config`: the entry, or none; rejects with kConfigsNotListed when the lookup fails.
CommandResult<std::optional<config::Model>> get_config(Pool& pool, std::string_view id);

}  // namespace karvelo::store
