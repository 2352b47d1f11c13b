#!/usr/bin/env python3
"""Checks the include graph of quorbin1's sources (run from the repository's top).

A module is a header with its .cpp. Layers, lowest first: platform, diversity, pipeline, app.
No include may go from a lower layer to a higher one, none from one pipeline step to another
(run is the main procedure; city_text, text_copy and ipc_level are helpers the steps share),
and none may close a circle of modules."""
import os, re, sys

LAYERS = {"platform": 0, "diversity": 1, "pipeline": 2, "app": 3}
PIPELINE_SHARED = {"pipeline/run", "pipeline/city_text", "pipeline/text_copy", "pipeline/ipc_level"}

edges = {}
for layer in LAYERS:
    for name in sorted(os.listdir(layer)):
        if not name.endswith((".h", ".cpp")):
            continue
        module = f"{layer}/{name.rsplit('.', 1)[0]}"
        edges.setdefault(module, set())
        for line in open(f"{layer}/{name}"):
            m = re.match(r'#include "([^"]+)\.(h|cpp)"', line)
            if m and m.group(1) != module and m.group(1).split("/")[0] in LAYERS:
                edges[module].add(m.group(1))

faults = []
for a, targets in sorted(edges.items()):
    for b in sorted(targets):
        la, lb = a.split("/")[0], b.split("/")[0]
        if LAYERS[lb] > LAYERS[la]:
            faults.append(f"upward: {a} -> {b}")
        if la == lb == "pipeline" and a not in PIPELINE_SHARED and b not in PIPELINE_SHARED:
            faults.append(f"step to step: {a} -> {b}")

# Circles: strongly connected components of more than one module (Tarjan).
index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
def visit(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); on_stack.add(v)
    for w in edges.get(v, ()):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop(); on_stack.discard(w); component.append(w)
            if w == v: break
        if len(component) > 1:
            faults.append("circle: " + " <-> ".join(sorted(component)))
for v in sorted(edges):
    if v not in index:
        visit(v)

print(f"{len(edges)} modules, {sum(len(t) for t in edges.values())} includes between them")
for fault in faults:
    print(fault)
print("no faults" if not faults else f"{len(faults)} faults")
sys.exit(1 if faults else 0)
