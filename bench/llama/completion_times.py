"""llama-completion's times from its log (run with --log-timestamps -lv 4, which shows
llama.cpp's own lines), for load.sh:
python3 completion_times.py OUTPUT prints one JSON object with
  model_load_ms:  from "load the model" to the first line of the context's construction;
  first_token_ms: from "load the model" to the first line after the first token (the sampling
                  time that common_perf_print logs once the reply of one token is out);
  load_time_ms:   its own "load time" line (with --no-warmup: from after the context to the end
                  of the first decode, the prompt's).
A line's time is "M.SS.mmm.uuu" since the start of the log, before its level letter."""
import json
import re
import sys

LINE = re.compile(r"^(\d+)\.(\d+)\.(\d+)\.(\d+) [A-Z] (.*)$")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
MARKS = {
    "start": "load the model and apply lora adapter, if any",
    "context": "llama_context: constructing llama_context",
    "first_token": "sampling time =",
}


def times(lines):
    """The microseconds of the first line holding each mark, and the "load time" line's value."""
    found, load_time = {}, None
    for line in lines:
        match = LINE.match(COLOUR.sub("", line.rstrip("\n")))
        if not match:
            continue
        minutes, seconds, millis, micros, text = match.groups()
        at = ((int(minutes) * 60 + int(seconds)) * 1000 + int(millis)) * 1000 + int(micros)
        for name, mark in MARKS.items():
            if mark in text and name not in found:
                found[name] = at
        loaded = re.search(r"load time =\s*([0-9.]+) ms", text)
        if loaded and load_time is None:
            load_time = float(loaded.group(1))
    return found, load_time


with open(sys.argv[1], errors="replace") as output:
    found, load_time = times(output)
if not all(name in found for name in MARKS):
    sys.exit(f"llama-completion's log lacks {[m for n, m in MARKS.items() if n not in found]}")
print(json.dumps({
    "model_load_ms": (found["context"] - found["start"]) / 1000,
    "first_token_ms": (found["first_token"] - found["start"]) / 1000,
    "load_time_ms": load_time,
}))
