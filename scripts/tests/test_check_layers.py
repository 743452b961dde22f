"""The tree's floor plan (scripts/check-layers.py) on small made-up trees:
one includer and one included header each, the verdict by the layer order."""
import importlib.machinery
import pathlib
import types

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "check-layers.py"
# The script's name has a hyphen: loaded from its file, not imported by name.
_loader = importlib.machinery.SourceFileLoader("check_layers", str(SCRIPT))
check_layers = types.ModuleType(_loader.name)
_loader.exec_module(check_layers)

# (includer, include as written, included file, fault expected: a word of it or None)
CASES = [
    ("sim/scenario/reader.cpp", "run/columns.h", "sim/run/columns.h", "higher layer 'simulator run'"),
    ("sim/gridcode/reader.cpp", "plant/quantity.h", "sim/plant/quantity.h", "higher layer"),
    ("sim/gridcode/reader.cpp", "pq/limits.h", "sim/pq/limits.h", "side by side"),
    ("sim/run/session.cpp", "scenario/scenario.h", "sim/scenario/scenario.h", None),
    ("sim/scenario/reader.cpp", "common/toml_reader.h", "sim/common/toml_reader.h", None),
    ("sim/common/thing.cpp", "thing.h", "sim/common/thing.h", None),
    ("sim/run/session.cpp", "loader.h", "loader/loader.h", None),
    ("sim/plant/plant.cpp", "cli_options.h", "cli/cli_options.h", "higher layer 'programs'"),
    ("loader/loader.cpp", "run/session.h", "sim/run/session.h", "higher layer 'simulator run'"),
    ("cli/sim_command.cpp", "run/session.h", "sim/run/session.h", None),
    ("cli/sim_command.cpp", "simulate_worker.h", "python/src/simulate_worker.h", "side by side"),
    ("cigre/model.cpp", "fmu_core.h", "fmi/common/fmu_core.h", "side by side"),
    ("cigre/model.cpp", "support/rig.h", "tests/support/rig.h", "higher layer 'tests'"),
    ("cigre/tests/model_test.cpp", "support/rig.h", "tests/support/rig.h", None),
    ("sim/tests/reader_test.cpp", "validation/replay.h", "sim/validation/replay.h", None),
    ("tests/cli/sim_test.cpp", "door_bench.h", "bench/door_bench.h", "higher layer 'harnesses'"),
    ("fuzz/reader_fuzzer.cpp", "input_sequence.h", "cli/input_sequence.h", None),
    ("src/frame/controller.cpp", "tarvelo_loader.h", "loader/tarvelo_loader.h",
     "higher layer 'host loader'"),
    ("sim/newfolder/x.cpp", "common/toml_reader.h", "sim/common/toml_reader.h", "no layer"),
]


@pytest.mark.parametrize("includer, written, included, fault", CASES)
def test_layer_order(tmp_path, includer, written, included, fault):
    (tmp_path / included).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / included).write_text("// included\n")
    (tmp_path / includer).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / includer).write_text(f'#include <vector>\n#include "{written}"\n')
    faults = check_layers.check_tree(tmp_path, show_graph=False)
    if fault is None:
        assert faults == []
    else:
        assert len(faults) == 1 and fault in faults[0], faults
        assert faults[0].startswith(includer), faults


def test_the_repository_holds_its_plan():
    root = SCRIPT.parent.parent
    assert check_layers.check_tree(root, show_graph=False) == []
