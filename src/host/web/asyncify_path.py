#!/usr/bin/env python3
"""Lists the functions Asyncify must instrument in the browser build: every
function that can be on the stack when the host's WaitUntil sleeps.

Reads the text form (wasm-dis) of a probe build linked with function names
and writes one name a line, for -sASYNCIFY_ONLY=@FILE. A function is on the
way to a sleep when it calls one that is: directly, or through an invoke_*
import with a constant table index (how Emscripten calls a function inside a
try block or a scope with destructors). Calls through pointers whose target
is not in the code (virtual calls, function pointers) are followed by type:
a function whose address is taken and that can sleep may be called by
every pointer call of its type. Interrupt handlers and exit procedures can
wait (the keyboard handler's pause, the timer's fades), so the calls of the
interrupt vectors and of the exit chain are on the way. Two pointer calls
are known exactly and followed by name instead (BRIDGES): the virtual
WaitUntil and the program's entry; following those by type would pull in
every virtual call of the host and every std::function call.

usage: asyncify_path.py PROBE.wat OUT.txt
"""
import re
import sys
from collections import defaultdict

# The sleeping import.
SLEEP = 'emscripten_sleep'

# Pointer calls on the way to a sleep: the function whose pointer is called,
# and the functions that call it. A caller may have been inlined into its
# own callers; its place is then taken by the next name in the list, and at
# least one must be in the module.
BRIDGES = {
    # Machine::Idle (inlined into pc::Idle) calls the virtual Host::WaitUntil.
    'host::WebHost::WaitUntil(pc::Machine&, long long)': ['pc::Machine::Idle()', 'pc::Idle()'],
    # Machine::Run starts the program through a std::function holding a
    # function pointer: the function's virtual call, then the pointer.
    'std::__2::__function::__func<void (*)(), std::__2::allocator<void (*)()>, void ()>::operator()()':
        ['pc::Machine::Run(std::__2::function<void ()>)'],
    'shell::ProgramMain()': ['std::__2::__function::__func<void (*)(), std::__2::allocator<void (*)()>, void ()>::operator()()'],
}

FUNC = re.compile(r'^ \(func \$(\S+)')
CALL = re.compile(r'\(call \$([^\s()]+)')
PARAM = re.compile(r'\(param \$\S+ (\w+)\)')
RESULT = re.compile(r'\(result (\w+)\)')
INDIRECT = re.compile(r'\(call_indirect \(type \$(\S+)\)')
LETTERS = {'v': None, 'i': 'i32', 'j': 'i64', 'f': 'f32', 'd': 'f64'}
CONST = re.compile(r'^\s*\(i32\.const (\d+)\)')
ELEM = re.compile(r'^ \(elem \(i32\.const (\d+)\)(.*)\)\s*$')


def unescape(name):
    return re.sub(r'\\([0-9a-fA-F]{2})', lambda m: chr(int(m.group(1), 16)), name)


def type_of_name(t):
    """'i32_i32_=>_none' -> ('i32,i32', 'none')"""
    params, _, results = t.partition('_=>_')
    params = '' if params == 'none' else params.replace('_', ',')
    return (params, results.replace('_', ','))


def type_of_invoke(name):
    """'invoke_vii' -> the type of the function it calls."""
    sig = name[len('invoke_'):]
    ret = LETTERS.get(sig[0]) or 'none'
    return (','.join(LETTERS[c] for c in sig[1:]), ret)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lines = open(sys.argv[1]).read().split('\n')
    table = {}
    callers = {}  # callee -> set of callers
    types = {}  # function -> its type
    pointer_callers = defaultdict(set)  # type -> functions calling a pointer of it
    current = None
    for i, line in enumerate(lines):
        m = ELEM.match(line)
        if m:
            base = int(m.group(1))
            for k, name in enumerate(m.group(2).split()):
                table[base + k] = unescape(name.lstrip('$'))
            continue
        m = FUNC.match(line)
        if m:
            current = unescape(m.group(1))
            params = ','.join(PARAM.findall(line))
            results = ','.join(RESULT.findall(line)) or 'none'
            types[current] = (params, results)
            continue
        if current is None:
            continue
        for m in INDIRECT.finditer(line):
            pointer_callers[type_of_name(m.group(1))].add(current)
        for m in CALL.finditer(line):
            callee = unescape(m.group(1))
            if callee.startswith('invoke_'):
                c = CONST.match(lines[i + 1]) if i + 1 < len(lines) else None
                if not c:
                    pointer_callers[type_of_invoke(callee)].add(current)
                    continue
                callee = ('#table', int(c.group(1)))
            callers.setdefault(callee, set()).add(current)
    # Table indices to names, now that the table is known.
    for key in [k for k in callers if isinstance(k, tuple)]:
        name = table.get(key[1])
        if name is not None:
            callers.setdefault(name, set()).update(callers[key])
        del callers[key]

    defined = set(types)
    for target, names in BRIDGES.items():
        if not any(n in defined for n in names):
            sys.exit('asyncify_path: none of %s is in the module (the call of %s moved?)' % (names, target))

    pointed = set(table.values())
    on_way = set()
    todo = [SLEEP]
    while todo:
        f = todo.pop()
        up = sorted(callers.get(f, ()))
        if f in BRIDGES:
            up += [n for n in BRIDGES[f] if n in defined]
        elif f in pointed:
            up += sorted(pointer_callers.get(types.get(f), ()))
        for g in up:
            if g not in on_way:
                on_way.add(g)
                todo.append(g)
    if 'main' not in on_way and '__main_argc_argv' not in on_way and '__original_main' not in on_way:
        sys.exit('asyncify_path: main does not reach %s; is the probe build right?' % SLEEP)

    with open(sys.argv[2], 'w') as out:
        for f in sorted(on_way):
            out.write(f + '\n')
    print('asyncify_path: %d functions on the way to a sleep' % len(on_way))


if __name__ == '__main__':
    main()
