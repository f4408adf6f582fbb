#!/usr/bin/env python3
"""Renders chat templates with Python's Jinja2 as the oracle of the template table test.

Usage: render_templates.py MESSAGES_JSON TEMPLATE...
Prints one JSON object: template file name -> {"text": rendered} or {"error": message}.
The environment matches the application's renderer: trim_blocks and lstrip_blocks on, a
single trailing newline of the template dropped, no auto-escaping, {% break %} and {% continue %}
(which real templates use), and exactly the variables
messages, add_generation_prompt, eos_token and bos_token.
"""
import json
import os
import sys

import jinja2


def main():
    messages = json.loads(sys.argv[1])
    env = jinja2.Environment(
        trim_blocks=True,
        lstrip_blocks=True,
        autoescape=False,
        extensions=["jinja2.ext.loopcontrols"],
    )
    results = {}
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        try:
            with open(path, encoding="utf-8") as f:
                source = f.read()
            text = env.from_string(source).render(
                messages=messages,
                add_generation_prompt=True,
                eos_token="</s>",
                bos_token="<s>",
            )
            results[name] = {"text": text}
        except Exception as error:  # every failure of the engine is an answer here
            results[name] = {"error": f"{type(error).__name__}: {error}"}
    json.dump(results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
