# llama.cpp's Jinja engine, built from the cached llama.cpp source as third-party code: none
# of our warning flags, its headers seen as system headers by our code. It needs common's
# JSON wrapper (over the vendored nlohmann json) and its UTF-8 helpers, and ggml's assertions.
#
# The engine recurses without a limit while it parses and renders, has no bound on the work a
# template makes it do, and some of its filters take work that grows with the square of their
# text. Our copies of its parser, runtime, string type and values check the stack
# (template_stack.h) at each recursion point, count the work (template_budget.h) at each
# statement executed, each string appended and each list value moved, bind our one-pass string
# filters (template_filters.h) in place of the engine's, and strip a string's leading empty parts
# at once, so that such a template fails or ends in time instead of overflowing the stack or
# running without end. They also keep, byte by byte, the engine's mark of the text a message's
# content wrote through every operation that builds a string (marked_text.h), where the engine's
# own lose it. Each change names the engine's text it replaces: a llama.cpp whose text differs
# stops the configure.
set(llama_common ${KARVELO_LLAMA_SOURCE_DIR}/common)

# Replaces in `jinja_text` the text from `first` through the first `last` after it (`first`
# alone when `last` is empty) by `replacement`; `first` must occur exactly once.
function(jinja_patch first last replacement)
  string(FIND "${jinja_text}" "${first}" at)
  string(FIND "${jinja_text}" "${first}" last_at REVERSE)
  if(at EQUAL -1 OR NOT at EQUAL last_at)
    message(FATAL_ERROR "llama.cpp's jinja/${jinja_file} does not hold once: ${first}")
  endif()
  string(LENGTH "${first}" length)
  if(NOT last STREQUAL "")
    string(SUBSTRING "${jinja_text}" ${at} -1 rest)
    string(FIND "${rest}" "${last}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "llama.cpp's jinja/${jinja_file} lacks '${last}' after: ${first}")
    endif()
    string(LENGTH "${last}" last_length)
    math(EXPR length "${end} + ${last_length}")
  endif()
  string(SUBSTRING "${jinja_text}" 0 ${at} before)
  math(EXPR after_at "${at} + ${length}")
  string(SUBSTRING "${jinja_text}" ${after_at} -1 after)
  set(jinja_text "${before}${replacement}${after}" PARENT_SCOPE)
endfunction()

# Calls each of the calls that follow, in order, first thing in the function whose opening line
# is `line`.
function(jinja_call_at line)
  set(calls "")
  foreach(call IN LISTS ARGN)
    string(APPEND calls "    ::karvelo::llama::${call};\n")
  endforeach()
  jinja_patch("${line}\n" "" "${line}\n${calls}")
  set(jinja_text "${jinja_text}" PARENT_SCOPE)
endfunction()

# Reads the engine's `file` into `jinja_text` for the patches that follow.
macro(jinja_copy_begin file)
  set(jinja_file ${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${llama_common}/jinja/${file})
  file(READ ${llama_common}/jinja/${file} jinja_text)
endmacro()

# Writes the patched copy (only when it changed, so that it is not rebuilt at every configure).
macro(jinja_copy_end)
  set(jinja_text "#include \"llama/template_budget.h\"\n#include \"llama/template_filters.h\"\n#include \"llama/template_stack.h\"\n#include \"llama/template_text.h\"\n#line 1 \"${llama_common}/jinja/${jinja_file}\"\n${jinja_text}")
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/jinja/${jinja_file})
  set(written "")
  if(EXISTS ${copy})
    file(READ ${copy} written)
  endif()
  if(NOT written STREQUAL jinja_text)
    file(WRITE ${copy} "${jinja_text}")
  endif()
endmacro()

jinja_copy_begin(parser.cpp)
jinja_call_at("    statement_ptr parse_any() {" "check_template_stack()")
jinja_call_at("    statement_ptr parse_if_expression() {" "check_template_stack()")
jinja_call_at("    statement_ptr parse_logical_negation_expression() {" "check_template_stack()")
jinja_copy_end()

jinja_copy_begin(runtime.cpp)
jinja_call_at("value statement::execute(context & ctx) {" "check_template_stack()"
              "count_template_work()")
# A byte of a string, a concatenation and a value made a string for a string filter keep the
# marks of the bytes they hold.
jinja_patch([=[val = mk_val<value_string>(std::string(1, str[index]));]=] ""
            [=[val = ::karvelo::llama::byte_value(object->as_string(), static_cast<size_t>(index));]=])
jinja_patch([=[auto output = left_val->as_string().append(right_val->as_string());]=] ""
            [=[auto output = ::karvelo::llama::text_of(left_val).append(::karvelo::llama::text_of(right_val));]=])
jinja_patch([=[input = mk_val<value_string>(input->as_string());]=] ""
            [=[input = mk_val<value_string>(::karvelo::llama::text_of(input));]=])
jinja_copy_end()

jinja_copy_begin(string.cpp)
jinja_call_at("string & string::append(const string & other) {" "count_template_work()")
# One erase of the leading parts that stripping emptied, not one erase (and shift) for each.
jinja_patch([=[
    if (left) {
        for (size_t i = 0; i < parts.size(); ++i) {]=] [=[
            } else {
                break;
            }
        }
    }]=] [=[
    if (left) {
        size_t i = 0;
        for (; i < parts.size(); ++i) {
            parts[i].val = strip_part(parts[i].val, true, false, chars);
            if (!parts[i].val.empty()) break;
        }
        parts.erase(parts.begin(), parts.begin() + i);
    }]=])
jinja_copy_end()

jinja_copy_begin(value.cpp)
# Ours in place of the engine's filters that build a string from others, which keep the mark of
# every byte they copy (template_filters.h), and of its string forms of lists and maps
# (template_text.h); strftime_now, which cannot tell which bytes of its answer its format wrote,
# marks them all as a content's when a content wrote any of the format.
foreach(filter replace split rsplit join format)
  jinja_patch("        {\"${filter}\", [](const func_args & args) -> value {\n" "\n        }},\n"
              "        {\"${filter}\", ::karvelo::llama::${filter}_filter},\n")
endforeach()
jinja_patch("        {\"indent\", [](const func_args &args) -> value {\n" "\n        }},\n"
            "        {\"indent\", ::karvelo::llama::indent_filter},\n")
jinja_patch("static value tojson(const func_args & args) {\n" "\n}\n"
            "static value tojson(const func_args & args) {\n    return ::karvelo::llama::tojson_filter(args);\n}\n")
jinja_patch([=[            auto sliced = slice(input->as_string().str(), start, stop, step);]=]
            [=[            return res;]=] [=[
            return mk_val<value_string>(
                slice(::karvelo::llama::MarkedText(input->as_string()), start, stop, step).to_string());]=])
foreach(type value_array value_object)
  jinja_patch("            args.ensure_vals<${type}>();\n            if (args.ctx.is_get_stats) {\n"
              "return mk_val<value_string>(args.get_pos(0)->as_string());"
              "            args.ensure_vals<${type}>();\n            return mk_val<value_string>(::karvelo::llama::text_of(args.get_pos(0)));")
endforeach()
jinja_patch([=[return mk_val<value_string>(std::string(buf));]=] "" [=[return mk_val<value_string>(jinja::string(
                    std::string(buf), ::karvelo::llama::holds_content(args.get_pos(0)->as_string())));]=])
jinja_patch([=[haystack->as_string().str().find(needle->as_string().str()) != std::string::npos]=] ""
            [=[::karvelo::llama::contains_text(haystack->as_string().str(), needle->as_string().str())]=])
jinja_patch([=[            return arr_editable->pop_at(index);]=] "" [=[
            ::karvelo::llama::count_template_bytes(::karvelo::llama::bytes_moved_by_pop(arr->as_array().size(), index));
            return arr_editable->pop_at(index);]=])
jinja_copy_end()

add_library(karvelo_jinja STATIC
  ${llama_common}/jinja/caps.cpp
  ${llama_common}/jinja/lexer.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/parser.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/runtime.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/string.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/value.cpp
  ${llama_common}/json.cpp
  ${llama_common}/unicode.cpp
  marked_text.cpp
  template_filters.cpp
  template_text.cpp
)
add_library(karvelo::jinja ALIAS karvelo_jinja)
target_compile_features(karvelo_jinja PUBLIC cxx_std_17)
# Our filters inside the engine's library are our code: our warnings.
set_source_files_properties(marked_text.cpp template_filters.cpp template_text.cpp
                            PROPERTIES COMPILE_OPTIONS "${KARVELO_WARNINGS}")
target_include_directories(karvelo_jinja SYSTEM PUBLIC ${llama_common})
target_include_directories(karvelo_jinja SYSTEM PRIVATE ${KARVELO_LLAMA_SOURCE_DIR}/vendor)
# The copies find the engine's own headers ("lexer.h") and ours ("llama/template_stack.h").
target_include_directories(karvelo_jinja PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(karvelo_jinja PRIVATE -iquote ${llama_common}/jinja)
target_link_libraries(karvelo_jinja PUBLIC llama::ggml-base)
set_target_properties(karvelo_jinja PROPERTIES POSITION_INDEPENDENT_CODE ON)
