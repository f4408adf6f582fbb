// The fifteen store commands driven over the headless WebSocket of a real karvelo process:
// chats, prompts and configuration entries through every command, the argument and state
// refusals, the start-up lines and migrations on a fresh and on a reused data folder, and a
// process killed in the middle of a stream of updates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "support/karvelo_process.h"
#include "support/raw_db.h"
#include "support/temp_folder.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using namespace std::chrono_literals;

// Only the command name varies in this text. Every store command must give it when the database
// never opened, so the start-up test compares it against all fifteen.
std::string state_refusal(const std::string& command) {
  return "state not managed for field `state` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// The building block for argument refusals: key, then command, then the reason. It returns bare
// text, which callers pass through rejected() before comparing it with an outcome.
std::string invalid(const std::string& key, const std::string& command,
                    const std::string& description) {
  return "invalid args `" + key + "` for command `" + command + "`: " + description;
}

// The command name appears twice because this nests one message in another: missing("id",
// "get_chat") gives "invalid args `id` for command `get_chat`: command get_chat missing required
// key id".
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// The reply as compact JSON (keys in the order they arrived), or "rejected: " + the rejection.
std::string outcome(const ReplyFrame& reply) {
  // Comparison is textual, so a reply with the right values but a different key order fails a
  // test. A text rejection keeps its JSON quotes after the prefix.
  return (reply.ok ? "" : "rejected: ") + json::to_json(reply.value);
}

// The expected counterpart of outcome() for a reply that is not ok. The text has to be
// JSON-encoded here too, since some messages hold quotes (string "7") that arrive escaped.
std::string rejected(const std::string& text) { return "rejected: " + json::to_json(text); }

// The message is encoded but the data is pasted in as ready JSON, so pass an object's text or
// leave it as null. An envelope of kind "error" still travels in an ok reply, so it has no
// "rejected: " prefix.
std::string envelope(const std::string& kind, const std::string& message,
                     const std::string& data = "null") {
  return R"({"kind":")" + kind + R"(","message":)" + json::to_json(message) + R"(,"data":)" + data +
         "}";
}

// A chat in its JSON form, keys in the record's order.
std::string chat_json(int id, const std::string& title, const std::string& model,
                      const std::optional<std::string>& messages, std::int64_t time) {
  // One time fills both create_time and update_time. The messages are a JSON string that itself
  // holds JSON text, so they are encoded once more; nullopt gives null while an empty string gives
  // "". The flags shared and marked differ, so swapping them would change the text.
  return R"({"id":)" + std::to_string(id) + R"(,"title":)" + json::to_json(title) + R"(,"model":)" +
         json::to_json(model) + R"(,"plugin":null,"shared":false,"marked":true,)" +
         R"("messages":)" + (messages ? json::to_json(*messages) : "null") + R"(,"create_time":)" +
         std::to_string(time) + R"(,"update_time":)" + std::to_string(time) + R"(,"status":1})";
}

std::string prompt_json(int id, const std::string& title, const std::string& content, int order,
                        std::int64_t time) {
  // As with chats, one time fills both time fields. Here top is true and enable false, so a mix-up
  // of the two flags shows in the comparison.
  return R"({"id":)" + std::to_string(id) + R"(,"title":)" + json::to_json(title) +
         R"(,"role":"system","content":)" + json::to_json(content) + R"(,"order":)" +
         std::to_string(order) + R"(,"icon":"star","top":true,"enable":false,"create_time":)" +
         std::to_string(time) + R"(,"update_time":)" + std::to_string(time) + "}";
}

// The page's message list as JSON text, about `bytes` long, with `word` in the middle.
std::string message_list(std::size_t bytes, const std::string& word) {
  // The halves use integer division, so 10 gives two runs of five x's. The word and the JSON
  // around it come on top, which puts a list asked for at 1 << 20 slightly above one megabyte. The
  // word is not escaped, so keep quotes and backslashes out of it.
  const std::string half(bytes / 2, 'x');
  return R"([{"role":"user","content":")" + half + " " + word + " " + half + R"("}])";
}

// Waits until the store commands are served (DatabaseState registered).
bool wait_until_ready(WsClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + kStallWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // An unknown key is answered with an ok null, so this succeeds on an empty database and fails
    // only while the command is refused. It reads and never writes, which leaves the tables as the
    // test expects them.
    if (client.invoke("get_config", R"({"id":""})").ok) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The process's output reaches the test on a reader thread: a line may land a moment after the
// reply that followed it, so a check for a line waits a little for it.
bool wait_for_line_containing(KarveloProcess& process, const std::string& text) {
  return process.wait_for_line_where(
      [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Stricter than the search above: the text must open the line, so a line that merely quotes it
// does not count.
bool wait_for_line_starting(KarveloProcess& process, const std::string& prefix) {
  return process.wait_for_line_where(
      [&](const std::string& line) { return line.starts_with(prefix); });
}

// The process's root: a temporary folder of its own, removed at the end.
class TempRoot {
 public:
  // Declare this before the processes that use the folder. Locals are destroyed in reverse order,
  // so the folder is then removed after the process objects are gone.
  explicit TempRoot(const std::string& name) : folder_(name) {}
  const std::filesystem::path& path() const { return folder_.path(); }
  // Each call builds fresh options that differ from the defaults only in the root. Two processes
  // started from the same TempRoot therefore work on the same data folder, which is how the
  // restart tests reopen a database.
  KarveloProcess::Options options() const {
    KarveloProcess::Options options;
    options.root = folder_.path();
    return options;
  }

 private:
  TempFolder folder_;
};

std::filesystem::path database_file(const KarveloProcess& process) {
  return process.app_data_dir() / "data" / "db.sqlite";
}

// GoogleTest builds a new fixture object for each test, so each one gets its own process and
// connection. The tests count on this when they expect the first row to have id 1.
class StoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // process that is not serving the store commands.
    ASSERT_TRUE(client_.connected());
    ASSERT_TRUE(wait_until_ready(client_));
  }

  std::string call(const std::string& cmd, const std::string& args) {
    return outcome(client_.invoke(cmd, args));
  }

  // The order of these two members matters: the client's initializer asks the process for its URL,
  // so the process must be constructed first. On destruction the client goes first.
  KarveloProcess process_;
  WsClient client_{process_.ipc_url()};
};

TEST_F(StoreCommandsTest, ChatsThroughEveryCommandWithAOneMegabyteMessageList) {
  // The two marker words differ, and "otter" occurs only in the large list, so the later keyword
  // search can match the first chat only through its updated messages.
  const std::string small = message_list(10, "hello");
  const std::string big = message_list(1 << 20, "otter");

  // The form says id 42 but the new row gets id 1: creation ignores the form's id and returns the
  // stored row with the id it was given.
  EXPECT_EQ(call("create_chat", R"({"form":)" + chat_json(42, "first", "qwen:7b", small, 1) + "}"),
            envelope("success", "Created chat successfully!",
                     chat_json(1, "first", "qwen:7b", small, 1)));
  EXPECT_TRUE(wait_for_line_starting(process_, "result: ActiveModel { id: Unchanged(1), "));
  // The array form, with "plugin" and "messages" null.
  EXPECT_EQ(call("create_chat", R"({"form":[0,"second","llama:8b",null,false,true,null,2,2,1]})"),
            envelope("success", "Created chat successfully!",
                     chat_json(2, "second", "llama:8b", std::nullopt, 2)));

  // The argument id decides the row, not the form's.
  EXPECT_EQ(
      call("update_chat", R"({"id":1,"form":)" + chat_json(2, "first", "qwen:7b", big, 3) + "}"),
      envelope("success", "Chat succcessfully updated", chat_json(1, "first", "qwen:7b", big, 3)));
  // Reading both chats back shows that the large list survives the round trip and that chat 2,
  // whose id was in the update's form, was left alone.
  EXPECT_EQ(call("get_chat", R"({"id":1})"), chat_json(1, "first", "qwen:7b", big, 3));
  EXPECT_EQ(call("get_chat", R"({"id":2})"), chat_json(2, "second", "llama:8b", std::nullopt, 2));

  // Listings carry no messages, newest update first.
  const std::string first_listed = chat_json(1, "first", "qwen:7b", std::nullopt, 3);
  const std::string second_listed = chat_json(2, "second", "llama:8b", std::nullopt, 2);
  // The first chat now has update time 3 against the second's 2, so it leads. With no page or size
  // given, both rows fit on one page.
  EXPECT_EQ(call("list_chats", R"({"params":{}})"), "[" + first_listed + "," + second_listed + "]");
  EXPECT_TRUE(process_.wait_for_line("num_pages: 1"));
  // The match ignores case and looks in the messages, even though the listed row shows them as
  // null. The next search finds the second chat by its model.
  EXPECT_EQ(call("list_chats", R"({"params":{"keyword":"OTTER"}})"), "[" + first_listed + "]");
  EXPECT_EQ(call("list_chats", R"({"params":{"keyword":"llama","size":20}})"),
            "[" + second_listed + "]");
  EXPECT_EQ(call("list_chats", R"({"params":{"keyword":"walrus"}})"), "[]");
  EXPECT_TRUE(process_.wait_for_line("num_pages: 0"));
  // The array form is page, size, keyword. Two rows at size 1 make two pages, and page 2 holds the
  // second row. An empty or null keyword filters nothing, and a page past the end gives an empty
  // list, not a refusal.
  EXPECT_EQ(call("list_chats", R"({"params":[2,1,""]})"), "[" + second_listed + "]");
  EXPECT_TRUE(process_.wait_for_line("num_pages: 2"));
  EXPECT_EQ(call("list_chats", R"({"params":[3,1,null]})"), "[]");

  // The raw frame is checked here because outcome() would hide how ok and value are laid out. Only
  // the end is compared, which leaves out whatever precedes the ok key.
  const ReplyFrame deleted = client_.invoke("delete_chat", R"({"id":1})");
  EXPECT_TRUE(deleted.text.ends_with(
      R"("ok":true,"value":{"kind":"success","message":"Chat succcessfully deleted","data":null}})"))
      << deleted.text;
  // A missing row is answered in three ways: reading gives null, deleting is rejected, and
  // updating gives an ok reply whose envelope has kind "error".
  EXPECT_EQ(call("get_chat", R"({"id":1})"), "null");
  EXPECT_EQ(call("delete_chat", R"({"id":1})"), rejected("could not delete chat"));
  EXPECT_EQ(call("update_chat", R"({"id":1,"form":)" + chat_json(1, "x", "m", small, 4) + "}"),
            envelope("error", "Failed to update: Custom Error: Cannot find chat."));
  // Ids are never given again after the highest was deleted.
  EXPECT_EQ(call("delete_chat", R"({"id":2})"), envelope("success", "Chat succcessfully deleted"));
  // The table is empty at this point, yet the new chat gets id 3, not 1.
  EXPECT_EQ(
      call("create_chat", R"({"form":)" + chat_json(0, "third", "m", small, 5) + "}"),
      envelope("success", "Created chat successfully!", chat_json(3, "third", "m", small, 5)));
}

TEST_F(StoreCommandsTest, PromptsThroughEveryCommand) {
  // Unlike create_chat, this returns no row: the data stays null, and the ids 1 and 2 only show in
  // the listing.
  EXPECT_EQ(call("create_prompt",
                 R"({"form":)" + prompt_json(42, "Translator", "Into French", 7, 1) + "}"),
            envelope("success", "Prompt succcessfully added"));
  // The array follows the record's key order, so -2 is the prompt's order: negative values are
  // accepted and stored as they are.
  EXPECT_EQ(call("create_prompt",
                 R"({"form":[0,"Poet","system","Write verse",-2,"star",true,false,2,2]})"),
            envelope("success", "Prompt succcessfully added"));
  const std::string poet = prompt_json(2, "Poet", "Write verse", -2, 2);
  // Prompts are listed with their full content, whereas chat listings blank the messages.
  EXPECT_EQ(call("list_prompts", R"({"params":{}})"),
            "[" + poet + "," + prompt_json(1, "Translator", "Into French", 7, 1) + "]");

  // The update's form carries id 2, but the expected row keeps id 1, the one given as the
  // argument. The last listing shows the other prompt unchanged.
  const std::string updated = prompt_json(1, "Translator", "Into German", 3, 5);
  EXPECT_EQ(call("update_prompt",
                 R"({"id":1,"form":)" + prompt_json(2, "Translator", "Into German", 3, 5) + "}"),
            envelope("success", "Prompt succcessfully updated", updated));
  EXPECT_EQ(call("get_prompt", R"({"id":1})"), updated);
  // Found through the content "Into German", ignoring case. Both prompts have the role "system",
  // so a search that included roles would return both for the next keyword.
  EXPECT_EQ(call("list_prompts", R"({"params":{"keyword":"german"}})"), "[" + updated + "]");
  // The role is not searched.
  EXPECT_EQ(call("list_prompts", R"({"params":{"keyword":"system"}})"), "[]");

  EXPECT_EQ(call("delete_prompt", R"({"id":1})"),
            envelope("success", "Prompt succcessfully deleted"));
  EXPECT_EQ(call("get_prompt", R"({"id":1})"), "null");
  EXPECT_EQ(call("delete_prompt", R"({"id":1})"), rejected("could not delete prompt"));
  EXPECT_EQ(call("update_prompt", R"({"id":1,"form":)" + updated + "}"),
            envelope("error", "Failed to update: Custom Error: Cannot find prompt."));
  EXPECT_EQ(call("list_prompts", R"({"params":{}})"), "[" + poet + "]");
}

TEST_F(StoreCommandsTest, ConfigurationEntriesThroughEveryCommand) {
  EXPECT_EQ(call("create_config", R"({"form":{"id":"theme","value":"dark"}})"),
            envelope("success", "Config succcessfully added"));
  // Keys are case-sensitive, so "Theme" is a second entry beside "theme". In byte order "T" (84)
  // comes before "t" (116), which fixes the order of the listing below.
  EXPECT_EQ(call("create_config", R"({"form":["Theme","light"]})"),
            envelope("success", "Config succcessfully added"));
  // Here the caller chooses the id, so a duplicate is possible. It is rejected, and the read that
  // follows shows the first value, "dark", still in place.
  EXPECT_EQ(call("create_config", R"({"form":{"id":"theme","value":"other"}})"),
            rejected("could not insert config"));
  EXPECT_EQ(call("get_config", R"({"id":"theme"})"), R"({"id":"theme","value":"dark"})");
  // The keyword is ignored; keys sort byte by byte.
  EXPECT_EQ(call("list_configs", R"({"params":{"keyword":"zzz"}})"),
            R"([{"id":"Theme","value":"light"},{"id":"theme","value":"dark"}])");

  // The form names the other existing key on purpose: the argument decides, so "theme" turns blue,
  // keeps its key, and "Theme" stays "light".
  EXPECT_EQ(
      call("update_config", R"({"id":"theme","form":{"id":"Theme","value":"blue"}})"),
      envelope("success", "Config succcessfully updated", R"({"id":"theme","value":"blue"})"));
  EXPECT_EQ(call("get_config", R"({"id":"Theme"})"), R"({"id":"Theme","value":"light"})");
  EXPECT_EQ(call("update_config", R"({"id":"nope","form":["nope","x"]})"),
            envelope("error", "Failed to update: Custom Error: Cannot find config."));

  // The empty string is an ordinary key that can be created, read and deleted.
  EXPECT_EQ(call("create_config", R"({"form":{"id":"","value":"empty key"}})"),
            envelope("success", "Config succcessfully added"));
  EXPECT_EQ(call("get_config", R"({"id":""})"), R"({"id":"","value":"empty key"})");
  EXPECT_EQ(call("delete_config", R"({"id":""})"),
            envelope("success", "Config succcessfully deleted"));
  EXPECT_EQ(call("get_config", R"({"id":""})"), "null");
  EXPECT_EQ(call("delete_config", R"({"id":""})"), rejected("could not delete config"));
}

TEST_F(StoreCommandsTest, RefusedArgumentsStopTheCommandBeforeItsBody) {
  // Both forms are valid, so in the cases that leave out the id the missing key is the only thing
  // to refuse.
  const std::string chat = chat_json(0, "t", "m", std::nullopt, 1);
  const std::string prompt = prompt_json(0, "t", "c", 1, 1);
  struct Case {
    std::string cmd;
    std::string args;
    // Expected text in the format of outcome(), so a case may also expect a plain value such as
    // null or [].
    std::string outcome;
  };
  // Some cases pin edges. 2147483648 is one past the largest i32, and 7.0 and 5e0 are refused
  // although whole. Arguments sent as an array count as lacking every key, while an unknown extra
  // key is ignored. With both id and form wrong, the id is reported. A size of 9223372036854775808
  // still fits u64, so it parses and is refused later by the range check.
  const Case cases[] = {
      {"get_chat", R"({"id":7})", "null"},
      {"get_chat", R"({"id":-1})", "null"},
      {"get_chat", "{}", rejected(missing("id", "get_chat"))},
      {"get_chat", "[7]", rejected(missing("id", "get_chat"))},
      {"get_chat", R"({"id":"7"})",
       rejected(invalid("id", "get_chat", R"(invalid type: string "7", expected i32)"))},
      {"get_chat", R"({"id":7.0})", rejected(invalid("id", "get_chat", "invalid number"))},
      {"get_chat", R"({"id":4294967296})", rejected(invalid("id", "get_chat", "invalid number"))},
      {"get_chat", R"({"id":2147483648})", rejected(invalid("id", "get_chat", "invalid number"))},
      {"get_chat", R"({"id":null})",
       rejected(invalid("id", "get_chat", "invalid type: null, expected i32"))},
      {"get_prompt", R"({"id":5e0})", rejected(invalid("id", "get_prompt", "invalid number"))},
      {"delete_chat", R"({"id":9,"also":true})", rejected("could not delete chat")},
      {"update_chat", R"({"form":)" + chat + "}", rejected(missing("id", "update_chat"))},
      {"update_chat", R"({"id":"x","form":5})",
       rejected(invalid("id", "update_chat", R"(invalid type: string "x", expected i32)"))},
      {"update_chat", R"({"id":1})", rejected(missing("form", "update_chat"))},
      {"update_prompt", R"({"form":)" + prompt + "}", rejected(missing("id", "update_prompt"))},
      {"create_chat", R"({"form":{"title":"t"}})",
       rejected(invalid("form", "create_chat", "missing field `id`"))},
      {"create_chat", R"({"form":[0,"t","m",null,false,false,null,1,1]})",
       rejected(invalid("form", "create_chat",
                        "invalid length 9, expected struct Model with 10 elements"))},
      {"create_chat", R"({"form":[0,"t","m",null,false,false,null,1,1,1,1]})",
       rejected(
           invalid("form", "create_chat", "invalid length 11, expected fewer elements in array"))},
      {"create_prompt",
       R"({"form":{"id":0,"title":"t","role":"r","content":"c","order":1,"icon":"i","top":1,)"
       R"("enable":true,"create_time":1,"update_time":1}})",
       rejected(invalid("form", "create_prompt", "invalid type: integer `1`, expected a boolean"))},
      {"create_prompt", R"({"form":"x"})",
       rejected(
           invalid("form", "create_prompt", R"(invalid type: string "x", expected struct Model)"))},
      {"get_config", R"({"id":7})",
       rejected(invalid("id", "get_config", "invalid type: integer `7`, expected a string"))},
      {"get_config", R"({"id":""})", "null"},
      {"delete_config", "{}", rejected(missing("id", "delete_config"))},
      {"update_config", R"({"id":"k","form":["k"]})",
       rejected(invalid("form", "update_config",
                        "invalid length 1, expected struct Model with 2 elements"))},
      {"update_config", R"({"id":"k","form":{"value":"v"}})",
       rejected(invalid("form", "update_config", "missing field `id`"))},
      {"create_config", R"({"form":{"id":"k","value":null}})",
       rejected(invalid("form", "create_config", "invalid type: null, expected a string"))},
      {"list_chats", R"({"params":{}})", "[]"},
      {"list_chats", R"({"params":null})",
       rejected(invalid("params", "list_chats", "invalid type: null, expected struct Params"))},
      {"list_chats", "{}", rejected(missing("params", "list_chats"))},
      {"list_prompts", R"({"params":[1,2]})",
       rejected(invalid("params", "list_prompts",
                        "invalid length 2, expected struct Params with 3 elements"))},
      {"list_configs", R"({"params":{"page":1.0}})",
       rejected(invalid("params", "list_configs", "invalid number"))},
      {"list_configs", R"({"params":{"page":"1"}})",
       rejected(invalid("params", "list_configs", R"(invalid type: string "1", expected u64)"))},
      {"list_chats", R"({"params":{"keyword":5}})",
       rejected(invalid("params", "list_chats", "invalid type: integer `5`, expected a string"))},
      {"list_chats", R"({"params":{"size":0}})", rejected("page_size should not be zero")},
      {"list_prompts", R"({"params":{"page":0}})", rejected("page or page_size out of range")},
      {"list_configs", R"({"params":{"size":9223372036854775808}})",
       rejected("page or page_size out of range")},
  };
  // Sent together: each reply settles its own request.
  std::vector<uint64_t> ids;
  // The ids are kept in case order, so index i links a request to its expectation. Waiting by id
  // means the replies need not arrive in the order sent.
  for (const auto& c : cases) ids.push_back(client_.send_invoke(c.cmd, c.args));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].cmd + " " + cases[i].args);
    const auto reply = client_.wait_reply(ids[i]);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(outcome(*reply), cases[i].outcome);
  }
  // No refused request wrote anything.
  RawDb db(database_file(process_));
  // Counts cannot be negative, so a sum of 0 proves that all three tables are empty.
  EXPECT_EQ(db.scalar(R"(SELECT (SELECT count(*) FROM "chat") + (SELECT count(*) FROM "prompt") + )"
                      R"((SELECT count(*) FROM "config"))"),
            "0");
}

TEST(StoreStartup, WithoutADatabaseEveryStoreCommandIsRefusedWithTheStateText) {
  struct Case {
    const char* setup;
    bool no_data_home;    // neither XDG_DATA_HOME nor HOME names a folder
    const char* failure;  // the start of the line init_database writes
  };
  // Both cases lack a database for different reasons: in the first the folder's place is taken by
  // a file, in the second no folder can be worked out at all.
  const Case cases[] = {
      {"data is a regular file", false, "Database connection failed: "},
      {"no application-data folder", true, "failed to get app_data_dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    TempRoot root("karvelo-nodb");
    const auto app_data_dir = root.path() / "data-home" / "com.pembralic.karvelo";
    std::filesystem::create_directories(app_data_dir);
    // The temporary stream closes at the end of this statement, so the blocking file is complete
    // before the process starts.
    std::ofstream(app_data_dir / "data") << "not a folder";
    KarveloProcess::Options options = root.options();
    if (c.no_data_home) options.env = {{"XDG_DATA_HOME", ""}, {"HOME", ""}};

    KarveloProcess process(options);
    WsClient client(process.ipc_url());
    ASSERT_TRUE(client.connected());
    // wait_until_ready() cannot be used here, as the state never appears. Waiting for the failure
    // line makes sure the refusals below come after the failed start, not from a start still under
    // way.
    ASSERT_TRUE(wait_for_line_starting(process, c.failure));

    const char* commands[] = {"get_chat",      "list_chats",    "create_chat",  "update_chat",
                              "delete_chat",   "get_prompt",    "list_prompts", "create_prompt",
                              "update_prompt", "delete_prompt", "get_config",   "list_configs",
                              "create_config", "update_config", "delete_config"};
    for (const char* cmd : commands) {
      SCOPED_TRACE(cmd);
      // The state is read before any argument, so ill-typed arguments are not what is reported.
      for (const char* args : {"{}", R"({"id":"bad","form":1,"params":null})"}) {
        EXPECT_EQ(outcome(client.invoke(cmd, args)), rejected(state_refusal(cmd)));
      }
    }
    // A command that needs no database still works, so the failed start did not take the process
    // down.
    EXPECT_TRUE(client.invoke("greet", R"({"name":"x"})").ok);
    EXPECT_TRUE(std::filesystem::is_regular_file(app_data_dir / "data"));
    EXPECT_EQ(process.terminate(), 0);
  }
}

TEST(StoreStartup, MigratesAFreshFolderOnceAndReusesItAfterARestart) {
  // Characters that mean something in a URL or a string literal are plain in the folder name.
  TempRoot root("karvelo e2e \"q\" back\\slash ?mode=ro#frag %41 ");
  const auto app_data_dir = root.path() / "data-home" / "com.pembralic.karvelo";
  // Builds the path as the log line prints it: in double quotes, with a backslash before each
  // quote or backslash. The part back\slash becomes back\\slash, while the spaces, ?, # and % stay
  // as they are.
  std::string quoted = "\"";
  for (char c : app_data_dir.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';

  {
    KarveloProcess process(root.options());
    WsClient client(process.ipc_url());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(wait_until_ready(client));
    EXPECT_TRUE(process.wait_for_line("app_data_dir: " + quoted)) << quoted;
    for (const char* name :
         {"m20240319_033338_create_config_table", "m20240319_033620_create_chat_table",
          "m20250211_142728_create_prompt_table"}) {
      EXPECT_TRUE(wait_for_line_containing(
          process, std::string("Migration '") + name + "' has been applied"))
          << name;
    }
    // This entry is the proof for the second run: it can be read back there only if the restart
    // opened the same database.
    EXPECT_EQ(outcome(client.invoke("create_config", R"({"form":["kept","1"]})")),
              envelope("success", "Config succcessfully added"));
    EXPECT_EQ(process.terminate(), 0);
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(app_data_dir / "data" / "db.sqlite"));
  {
    // The inner scope closes this connection before the next process opens the file. The table
    // holds one row per applied migration, three in all.
    RawDb db(app_data_dir / "data" / "db.sqlite");
    EXPECT_EQ(db.scalar(R"(SELECT count(*) FROM "karvelo_migrations")"), "3");
  }

  KarveloProcess again(root.options());
  WsClient client(again.ipc_url());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(wait_until_ready(client));
  // This wait must come before the lines are copied. Output arrives late, so without it the search
  // for "Applying migration" could pass just because the line had not been read yet.
  ASSERT_TRUE(wait_for_line_containing(again, "No pending migrations"));
  const auto lines = again.lines();
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Applying migration '") != std::string::npos;
  }));
  EXPECT_EQ(outcome(client.invoke("get_config", R"({"id":"kept"})")),
            R"({"id":"kept","value":"1"})");
  EXPECT_EQ(again.terminate(), 0);
  // Nothing was created but the database (and its log) in the folder the path names.
  for (const auto& entry : std::filesystem::directory_iterator(app_data_dir / "data")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("db.sqlite")) << entry.path();
  }
}

// One in-flight update per chat at a time, so the row of each chat holds its last acknowledged
// update or a later one that was in flight; kSlots chats keep kSlots updates in flight.
TEST(StoreCrashSafety, AKilledProcessKeepsEveryAcknowledgedUpdate) {
  constexpr int kSlots = 8;
  constexpr int kKillAfter = 150;
  // A fixed length of 65536 lets the SQL below find the sequence number that each update appends
  // after it.
  const std::string filler(64 * 1024, 'f');
  // Each update writes its sequence number in three places: the title, the end of the messages and
  // the times. A row mixing two updates would then disagree with itself.
  auto form = [&](int chat, std::int64_t seq) {
    return R"({"id":)" + std::to_string(chat) + R"(,"form":)" +
           chat_json(0, "seq " + std::to_string(seq), "m", filler + std::to_string(seq), seq) + "}";
  };

  TempRoot root("karvelo-crash");
  // Indexed by chat id, so slot 0 is unused. The initial 0 matches the update time the chats are
  // created with.
  std::vector<std::int64_t> acked(kSlots + 1, 0);
  std::vector<std::int64_t> sent(kSlots + 1, 0);
  {
    KarveloProcess process(root.options());
    WsClient client(process.ipc_url());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(wait_until_ready(client));
    for (int chat = 1; chat <= kSlots; ++chat) {
      // Each creation is awaited before the next, so on the fresh database the ids run from 1 to 8
      // and match the loop variable.
      ASSERT_TRUE(
          client.invoke("create_chat", R"({"form":)" + chat_json(0, "", "m", "", 0) + "}").ok);
    }
    std::int64_t seq = 0;
    std::vector<uint64_t> in_flight(kSlots + 1);
    for (int chat = 1; chat <= kSlots; ++chat) {
      sent[chat] = ++seq;
      in_flight[chat] = client.send_invoke("update_chat", form(chat, seq));
    }
    int acks = 0;
    // Goes round the chats in turn: 7 % 8 + 1 is 8 and 8 % 8 + 1 is 1. Since each acknowledged
    // update is replaced by a new one, update n of a chat is followed by n + 8.
    for (int chat = 1; acks < kKillAfter; chat = chat % kSlots + 1) {
      const auto reply = client.wait_reply(in_flight[chat]);
      ASSERT_TRUE(reply.has_value());
      // Checking ok alone is not enough, because a failed update also arrives as an ok reply with
      // kind "error". The printed text is cut short as it can carry the 64 KiB message.
      ASSERT_TRUE(reply->ok && reply->value.find("kind")->as_string() == "success")
          << reply->text.substr(0, 200);
      // Has to come before sent[chat] is overwritten below, otherwise an update still in flight
      // would count as acknowledged.
      acked[chat] = sent[chat];
      ++acks;
      sent[chat] = ++seq;
      in_flight[chat] = client.send_invoke("update_chat", form(chat, seq));
    }
    // Eight updates are unacknowledged at this moment. Chat 1, for example, has 145 acknowledged
    // and 153 sent, so its row may hold either.
    process.kill();
  }

  KarveloProcess again(root.options());
  WsClient client(again.ipc_url());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(wait_until_ready(client));
  RawDb db(database_file(again));
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // substr counts from 1, so position 65537 is the first character after the filler, where the
  // sequence number starts.
  const auto rows = db.rows(
      R"(SELECT "id", "update_time", "title", length("messages"), substr("messages", 65537) )"
      R"(FROM "chat" ORDER BY "id")");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  for (int chat = 1; chat <= kSlots; ++chat) {
    SCOPED_TRACE(chat);
    const std::string& row = rows[chat - 1];
    // The columns are joined by "|", and stoll stops at the next one. From "3|147|seq
    // 147|65539|147" it reads 147.
    const auto stored = std::stoll(row.substr(row.find('|') + 1));
    // The lower bound catches an acknowledged update that was lost, the upper one a value that was
    // never sent for this chat.
    EXPECT_GE(stored, acked[chat]);
    EXPECT_LE(stored, sent[chat]);
    // The row is whole: its title and messages belong to the same update.
    const std::string seq = std::to_string(stored);
    EXPECT_EQ(row, std::to_string(chat) + "|" + seq + "|seq " + seq + "|" +
                       std::to_string(filler.size() + seq.size()) + "|" + seq);
  }
  // Compares the command's answer with the raw row. The row starts with "1|", so skipping two
  // characters leaves the update time for stoll to read.
  EXPECT_EQ(client.invoke("get_chat", R"({"id":1})").value.find("title")->as_string(),
            "seq " + std::to_string(std::stoll(rows[0].substr(2))));
  EXPECT_EQ(again.terminate(), 0);
}

}  // namespace
}  // namespace karvelo::testing
