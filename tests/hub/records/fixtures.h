// The key tables of the hub answer records as the tests know them, copied from the hubs' record
// descriptions (keys, type words, presence, in declaration order), each with one valid value of
// our own. A record that holds another takes that one's fixture object as its value.
#pragma once

#include "record_cases.h"

namespace karvelo::hub_test {

// Hugging Face.
const RecordCase& sibling_case();
const RecordCase& model_data_case();
const RecordCase& widget_data_case();
const RecordCase& gguf_case();
const RecordCase& card_data_case();
const RecordCase& transformers_info_case();
const RecordCase& root_case();

// ModelScope.
const RecordCase& repo_count_value_case();
const RecordCase& repo_filed_agg_case();
const RecordCase& repo_open_ai_swing_deploy_info_case();
const RecordCase& repo_task_case();
const RecordCase& repo_organization_case();
const RecordCase& repo_model_detail_case();
const RecordCase& repo_model_case();
const RecordCase& repo_data_case();
const RecordCase& repo_root_case();
const RecordCase& files_latest_committer_case();
const RecordCase& files_file_case();
const RecordCase& files_data_case();
const RecordCase& files_root_case();

}  // namespace karvelo::hub_test
