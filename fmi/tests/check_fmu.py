#!/usr/bin/python3
"""Checks an FMU archive against the rules of its FMI version (2.0 or 3.0):
archive layout, the model description's required attributes and element
order, variables (unique names and value references, causality /
variability / initial combinations, start values, units declared), the
model structure, and the functions the Linux binary exports. Beyond the
standard, this controller's own rule: it samples its inputs, so they are
declared discrete and importers hold them between communication points
instead of interpolating them.

    check_fmu.py FMU 2|3 [--docs DOCS.md --table VARIABLES.md]

With --docs, also checks that the variable table in DOCS.md is the one
generated from the signal and parameter tables. Prints every violation;
exit status 1 if there is any.
"""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

FMI2_FUNCTIONS = """
fmi2GetTypesPlatform fmi2GetVersion fmi2SetDebugLogging fmi2Instantiate fmi2FreeInstance
fmi2SetupExperiment fmi2EnterInitializationMode fmi2ExitInitializationMode fmi2Terminate
fmi2Reset fmi2GetReal fmi2GetInteger fmi2GetBoolean fmi2GetString fmi2SetReal fmi2SetInteger
fmi2SetBoolean fmi2SetString fmi2GetFMUstate fmi2SetFMUstate fmi2FreeFMUstate
fmi2SerializedFMUstateSize fmi2SerializeFMUstate fmi2DeSerializeFMUstate
fmi2GetDirectionalDerivative fmi2SetRealInputDerivatives fmi2GetRealOutputDerivatives
fmi2DoStep fmi2CancelStep fmi2GetStatus fmi2GetRealStatus fmi2GetIntegerStatus
fmi2GetBooleanStatus fmi2GetStringStatus""".split()

FMI3_TYPES = ("Float32 Float64 Int8 UInt8 Int16 UInt16 Int32 UInt32 Int64 UInt64 Boolean "
              "String Binary Clock").split()
FMI3_FUNCTIONS = """
fmi3GetVersion fmi3SetDebugLogging fmi3InstantiateModelExchange fmi3InstantiateCoSimulation
fmi3InstantiateScheduledExecution fmi3FreeInstance fmi3EnterInitializationMode
fmi3ExitInitializationMode fmi3EnterEventMode fmi3Terminate fmi3Reset
fmi3GetNumberOfVariableDependencies fmi3GetVariableDependencies fmi3GetFMUState
fmi3SetFMUState fmi3FreeFMUState fmi3SerializedFMUStateSize fmi3SerializeFMUState
fmi3DeserializeFMUState fmi3GetDirectionalDerivative fmi3GetAdjointDerivative
fmi3EnterConfigurationMode fmi3ExitConfigurationMode fmi3GetIntervalDecimal
fmi3GetIntervalFraction fmi3GetShiftDecimal fmi3GetShiftFraction fmi3SetIntervalDecimal
fmi3SetIntervalFraction fmi3SetShiftDecimal fmi3SetShiftFraction fmi3EvaluateDiscreteStates
fmi3UpdateDiscreteStates fmi3EnterContinuousTimeMode fmi3CompletedIntegratorStep fmi3SetTime
fmi3SetContinuousStates fmi3GetContinuousStateDerivatives fmi3GetEventIndicators
fmi3GetContinuousStates fmi3GetNominalsOfContinuousStates fmi3GetNumberOfEventIndicators
fmi3GetNumberOfContinuousStates fmi3EnterStepMode fmi3GetOutputDerivatives fmi3DoStep
fmi3ActivateModelPartition""".split() + [f"fmi3{d}{t}" for t in FMI3_TYPES for d in ("Get", "Set")]

FMI2_ORDER = ["ModelExchange", "CoSimulation", "UnitDefinitions", "TypeDefinitions",
              "LogCategories", "DefaultExperiment", "VendorAnnotations", "ModelVariables",
              "ModelStructure"]
FMI3_ORDER = ["ModelExchange", "CoSimulation", "ScheduledExecution", "UnitDefinitions",
              "TypeDefinitions", "LogCategories", "DefaultExperiment", "ModelVariables",
              "ModelStructure", "Annotations"]
FMI2_CS_ATTRIBUTES = {"modelIdentifier", "needsExecutionTool",
                      "canHandleVariableCommunicationStepSize", "canInterpolateInputs",
                      "maxOutputDerivativeOrder", "canRunAsynchronuously",
                      "canBeInstantiatedOnlyOncePerProcess", "canNotUseMemoryManagementFunctions",
                      "canGetAndSetFMUstate", "canSerializeFMUstate",
                      "providesDirectionalDerivative"}
FMI3_CS_ATTRIBUTES = {"modelIdentifier", "needsExecutionTool", "canBeInstantiatedOnlyOncePerProcess",
                      "canGetAndSetFMUState", "canSerializeFMUState",
                      "providesDirectionalDerivatives", "providesAdjointDerivatives",
                      "providesPerElementDependencies", "canHandleVariableCommunicationStepSize",
                      "fixedInternalStepSize", "maxOutputDerivativeOrder",
                      "recommendedIntermediateInputSmoothness", "providesIntermediateUpdate",
                      "mightReturnEarlyFromDoStep", "canReturnEarlyAfterIntermediateUpdate",
                      "hasEventMode", "providesEvaluateDiscreteStates"}
CAUSALITIES = {"parameter", "calculatedParameter", "input", "output", "local", "independent"}
CAUSALITIES3 = CAUSALITIES | {"structuralParameter"}
VARIABILITIES = {"constant", "fixed", "tunable", "discrete", "continuous"}
C_IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")

problems = []


def problem(text):
    problems.append(text)


def check_archive(archive, version, identifier):
    names = archive.namelist()
    for info in archive.infolist():
        if "\\" in info.filename or info.filename.startswith("/") or ".." in info.filename.split("/"):
            problem(f"archive entry {info.filename!r} is not a plain relative path")
        if info.compress_type not in (0, 8):
            problem(f"archive entry {info.filename} uses compression {info.compress_type}")
        if info.extract_version > 20:
            problem(f"archive entry {info.filename} needs zip version {info.extract_version}")
        if info.flag_bits & 0x1:
            problem(f"archive entry {info.filename} is encrypted")
    if "modelDescription.xml" not in names:
        problem("modelDescription.xml is not at the archive root")
    if "documentation/index.html" not in names:
        problem("documentation/index.html is missing")
    platforms = (("linux64", "win64", "win32") if version == 2
                 else ("x86_64-linux", "x86_64-windows", "x86-windows"))
    linux = f"binaries/{platforms[0]}/{identifier}.so"
    if linux not in names:
        problem(f"{linux} is missing")
    for name in names:
        if name.startswith("binaries/") and not name.endswith("/"):
            folder = name.split("/")[1]
            if folder not in platforms:
                problem(f"{name}: platform folder {folder!r} is not one of FMI {version}.0's")
            stem = name.split("/")[-1].rsplit(".", 1)[0]
            if stem != identifier:
                problem(f"{name}: binary name differs from modelIdentifier {identifier}")
    return linux if linux in names else None


def check_exports(archive, binary, version):
    with tempfile.TemporaryDirectory() as folder:
        path = archive.extract(binary, folder)
        result = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True,
                                text=True, check=False)
    if result.returncode != 0:
        problem(f"nm cannot read {binary}: {result.stderr.strip()}")
        return
    exported = {line.split()[-1] for line in result.stdout.splitlines()
                if len(line.split()) >= 3 and line.split()[1] in "TtWi"}
    required = set(FMI2_FUNCTIONS if version == 2 else FMI3_FUNCTIONS)
    for name in sorted(required - exported):
        problem(f"{binary} does not export {name}")
    for name in sorted(exported - required):
        problem(f"{binary} exports {name}, which is not a function of the standard")


def check_order(root, order):
    positions = []
    for child in root:
        if child.tag not in order:
            problem(f"unexpected element <{child.tag}> under the root")
            continue
        positions.append(order.index(child.tag))
    if positions != sorted(positions):
        problem("root children are not in the order " + ", ".join(order))
    for tag in order:
        if len(root.findall(tag)) > 1:
            problem(f"<{tag}> appears more than once")


def check_units(root, variables):
    units = {}
    for unit in root.iterfind("UnitDefinitions/Unit"):
        name = unit.get("name")
        if name is None or name in units:
            problem(f"unit without a name or declared twice: {name}")
        units[name] = {d.get("name") for d in unit.iterfind("DisplayUnit")}
    for name, attributes in variables:
        unit = attributes.get("unit")
        display = attributes.get("displayUnit")
        if unit is not None and unit not in units:
            problem(f"variable {name}: unit {unit!r} is not declared in UnitDefinitions")
        if display is not None and (unit not in units or display not in units[unit]):
            problem(f"variable {name}: displayUnit {display!r} is not declared under {unit!r}")


def check_start_range(name, attributes):
    try:
        start = float(attributes["start"]) if "start" in attributes else None
        low = float(attributes["min"]) if "min" in attributes else None
        high = float(attributes["max"]) if "max" in attributes else None
    except ValueError:
        problem(f"variable {name}: start/min/max is not a number")
        return
    if low is not None and high is not None and low > high:
        problem(f"variable {name}: min > max")
    if start is not None and ((low is not None and start < low) or (high is not None and start > high)):
        problem(f"variable {name}: start outside [min, max]")


def check_variable_rules(name, causality, variability, initial, has_start, version):
    if causality not in (CAUSALITIES if version == 2 else CAUSALITIES3):
        problem(f"variable {name}: unknown causality {causality!r}")
    if variability not in VARIABILITIES:
        problem(f"variable {name}: unknown variability {variability!r}")
    if initial is not None and initial not in ("exact", "approx", "calculated"):
        problem(f"variable {name}: unknown initial {initial!r}")
    if causality == "independent":
        if variability != "continuous" or initial is not None or has_start:
            problem(f"variable {name}: the independent variable is continuous, without initial or start")
    elif causality == "input":
        if version == 2 and initial is not None:
            problem(f"variable {name}: an FMI 2.0 input must not have initial")
        if version == 3 and initial not in (None, "exact"):
            problem(f"variable {name}: an input's initial can only be exact")
        if not has_start:
            problem(f"variable {name}: an input needs a start value")
        if variability not in ("continuous", "discrete"):
            problem(f"variable {name}: an input is continuous or discrete")
    elif causality == "parameter":
        if variability not in ("fixed", "tunable"):
            problem(f"variable {name}: a parameter is fixed or tunable, not {variability}")
        if initial not in (None, "exact"):
            problem(f"variable {name}: a parameter's initial is exact")
        if not has_start:
            problem(f"variable {name}: a parameter needs a start value")
    elif causality == "output":
        if variability in ("fixed", "tunable"):
            problem(f"variable {name}: an output cannot be {variability}")
        effective = initial or "calculated"
        if effective == "calculated" and has_start:
            problem(f"variable {name}: a calculated output must not have a start value")
        if effective in ("exact", "approx") and not has_start:
            problem(f"variable {name}: initial {effective} needs a start value")


def check_fmi2(root):
    if root.get("fmiVersion") != "2.0":
        problem("fmiVersion is not 2.0")
    for required in ("modelName", "guid"):
        if not root.get(required):
            problem(f"root attribute {required} is missing")
    check_order(root, FMI2_ORDER)
    cs = root.find("CoSimulation")
    if cs is None:
        problem("no CoSimulation element")
        return None
    for key in cs.attrib:
        if key not in FMI2_CS_ATTRIBUTES:
            problem(f"CoSimulation attribute {key} is not an FMI 2.0 one")
    if cs.get("canSerializeFMUstate") == "true" and cs.get("canGetAndSetFMUstate") != "true":
        problem("canSerializeFMUstate needs canGetAndSetFMUstate")
    scalars = root.findall("ModelVariables/ScalarVariable")
    names, references = set(), set()
    variables, by_index = [], {}
    independents = 0
    for index, v in enumerate(scalars, start=1):
        name = v.get("name")
        if not name or name in names:
            problem(f"variable name {name!r} missing or not unique")
        names.add(name)
        reference = v.get("valueReference")
        if reference is None or reference in references:
            problem(f"variable {name}: valueReference {reference} missing or not unique")
        references.add(reference)
        types = [c for c in v if c.tag in ("Real", "Integer", "Boolean", "String", "Enumeration")]
        if len(types) != 1:
            problem(f"variable {name}: needs exactly one type element")
            continue
        typed = types[0]
        causality = v.get("causality", "local")
        variability = v.get("variability", "continuous")
        if typed.tag != "Real" and variability == "continuous":
            problem(f"variable {name}: only Real variables can be continuous")
        independents += causality == "independent"
        check_variable_rules(name, causality, variability, v.get("initial"), "start" in typed.attrib, 2)
        if typed.tag == "Real":
            check_start_range(name, typed.attrib)
        variables.append((name, typed.attrib))
        by_index[index] = (causality, v.get("initial") or ("calculated" if causality == "output" else None))
    if independents > 1:
        problem("more than one independent variable")
    check_units(root, variables)
    outputs = [i for i, (c, _) in by_index.items() if c == "output"]
    listed = [int(u.get("index")) for u in root.iterfind("ModelStructure/Outputs/Unknown")]
    if sorted(listed) != outputs or len(set(listed)) != len(listed):
        problem("ModelStructure/Outputs does not list every output exactly once")
    initial = [int(u.get("index")) for u in root.iterfind("ModelStructure/InitialUnknowns/Unknown")]
    expected = [i for i, (c, init) in by_index.items()
                if (c == "output" and init in ("approx", "calculated")) or c == "calculatedParameter"]
    if initial != expected:
        problem("ModelStructure/InitialUnknowns is not the calculated outputs in ascending order")
    for unknown in root.iterfind("ModelStructure/*/Unknown"):
        for dependency in (unknown.get("dependencies") or "").split():
            if int(dependency) not in by_index:
                problem(f"dependency index {dependency} names no variable")
    return cs.get("modelIdentifier")


def check_fmi3(root):
    if root.get("fmiVersion") != "3.0":
        problem("fmiVersion is not 3.0")
    for required in ("modelName", "instantiationToken"):
        if not root.get(required):
            problem(f"root attribute {required} is missing")
    check_order(root, FMI3_ORDER)
    cs = root.find("CoSimulation")
    if cs is None:
        problem("no CoSimulation element")
        return None
    for key in cs.attrib:
        if key not in FMI3_CS_ATTRIBUTES:
            problem(f"CoSimulation attribute {key} is not an FMI 3.0 one")
    if cs.get("canSerializeFMUState") == "true" and cs.get("canGetAndSetFMUState") != "true":
        problem("canSerializeFMUState needs canGetAndSetFMUState")
    names, references, variables = set(), {}, []
    independents = 0
    for v in root.find("ModelVariables"):
        name = v.get("name")
        if v.tag not in FMI3_TYPES + ["Enumeration"]:
            problem(f"unknown variable element <{v.tag}>")
        if not name or name in names:
            problem(f"variable name {name!r} missing or not unique")
        names.add(name)
        reference = v.get("valueReference")
        if reference is None or reference in references:
            problem(f"variable {name}: valueReference {reference} missing or not unique")
        causality = v.get("causality", "local")
        default_variability = ("fixed" if causality in ("parameter", "structuralParameter")
                               else "continuous" if v.tag in ("Float32", "Float64") else "discrete")
        variability = v.get("variability", default_variability)
        if v.tag not in ("Float32", "Float64") and variability == "continuous":
            problem(f"variable {name}: only float variables can be continuous")
        independents += causality == "independent"
        check_variable_rules(name, causality, variability, v.get("initial"), "start" in v.attrib, 3)
        if v.tag not in ("Boolean", "String", "Binary", "Clock"):
            check_start_range(name, v.attrib)
        variables.append((name, v.attrib))
        initial = v.get("initial") or ("calculated" if causality == "output" else None)
        references[reference] = (causality, initial)
    if independents != 1:
        problem("FMI 3.0 needs exactly one independent variable")
    check_units(root, variables)
    structure = root.find("ModelStructure")
    order = ["Output", "ContinuousStateDerivative", "ClockedState", "InitialUnknown", "EventIndicator"]
    tags = [order.index(e.tag) if e.tag in order else -1 for e in structure]
    if -1 in tags or tags != sorted(tags):
        problem("ModelStructure elements are unknown or out of order")
    outputs = sorted(r for r, (c, _) in references.items() if c == "output")
    listed = [e.get("valueReference") for e in structure.iterfind("Output")]
    if sorted(listed) != outputs or len(set(listed)) != len(listed):
        problem("ModelStructure does not list every output exactly once")
    initial = sorted(e.get("valueReference") for e in structure.iterfind("InitialUnknown"))
    expected = sorted(r for r, (c, init) in references.items()
                      if (c == "output" and init in ("approx", "calculated")) or c == "calculatedParameter")
    if initial != expected:
        problem("ModelStructure InitialUnknown is not the calculated outputs")
    for element in structure:
        for dependency in (element.get("dependencies") or "").split():
            if dependency not in references:
                problem(f"dependency {dependency} names no variable")
    return cs.get("modelIdentifier")


def check_sampled_inputs(root, version):
    """The controller samples its inputs once per step: they are discrete,
    and nothing invites an importer to interpolate them."""
    variables = root.find("ModelVariables")
    if variables is None:
        return
    inputs = [v for v in variables if v.get("causality") == "input"]
    default = "continuous"  # for Real (2.0) and Float64 (3.0) variables
    if not inputs:
        problem("no input variables")
    for v in inputs:
        if v.get("variability", default) != "discrete":
            problem(f"input {v.get('name')}: a sampled input is discrete, "
                    f"not {v.get('variability', default)}")
    cs = root.find("CoSimulation")
    if cs is None:
        return
    if version == 2 and cs.get("canInterpolateInputs", "false") != "false":
        problem("canInterpolateInputs must be false: the inputs are sampled")
    if version == 3 and cs.get("recommendedIntermediateInputSmoothness", "0") != "0":
        problem("recommendedIntermediateInputSmoothness must be 0: the inputs are sampled")


# Faults the checker must find, each written into a copy of a good FMU's
# model description: (what, text to replace, replacement, FMI versions).
MUTATIONS = [
    ("output missing from ModelStructure", '<Unknown index="24" dependencies=""/>', "", (2,)),
    ("output missing from ModelStructure", '<Output valueReference="23" dependencies=""/>', "", (3,)),
    ("value reference used twice", 'valueReference="2"', 'valueReference="1"', (2, 3)),
    ("start on a calculated output", 'initial="calculated" ', 'initial="calculated" start="0" ', (3,)),
    ("parameter left continuous", 'causality="parameter" variability="fixed"', 'causality="parameter"', (2,)),
    ("input without start", '<Real start="0"', "<Real", (2,)),
    ("input without start", ' start="0" unit="2kV"', ' unit="2kV"', (3,)),
    ("undeclared unit", 'unit="2kV"', 'unit="3kV"', (2, 3)),
    ("input left continuous", 'causality="input" variability="discrete"', 'causality="input"', (2, 3)),
    ("inputs interpolated", 'canInterpolateInputs="false"', 'canInterpolateInputs="true"', (2,)),
    ("misspelt capability flag", "canGetAndSetFMUstate", "canGetAndSetFMUState", (2,)),
    ("misspelt capability flag", "canGetAndSetFMUState", "canGetAndSetFMUstate", (3,)),
    ("root children out of order", "<CoSimulation", "<LogCategories/><CoSimulation", (2, 3)),
]


def self_test(path, version):
    """Every mutation of a good FMU must be reported."""
    with zipfile.ZipFile(path) as archive:
        entries = {name: archive.read(name) for name in archive.namelist()}
    text = entries["modelDescription.xml"].decode()
    missed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, old, new, versions in MUTATIONS:
            if version not in versions:
                continue
            if old not in text:
                print(f"self test: {what}: pattern not found")
                missed += 1
                continue
            mutated = f"{folder}/mutated.fmu"
            with zipfile.ZipFile(mutated, "w") as out:
                for name, data in entries.items():
                    out.writestr(name, text.replace(old, new, 1) if name == "modelDescription.xml" else data)
            result = subprocess.run([sys.executable, __file__, mutated, str(version)],
                                    capture_output=True, text=True, check=False)
            if result.returncode == 0:
                print(f"self test: {what}: not reported")
                missed += 1
    print(f"self test: {missed} mutation(s) missed")
    return 1 if missed else 0


def main():
    if "--self-test" in sys.argv:
        return self_test(sys.argv[1], int(sys.argv[2]))
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    path, version = sys.argv[1], int(sys.argv[2])
    with zipfile.ZipFile(path) as archive:
        root = ET.fromstring(archive.read("modelDescription.xml"))
        identifier = check_fmi2(root) if version == 2 else check_fmi3(root)
        check_sampled_inputs(root, version)
        step = root.find("DefaultExperiment")
        if step is None or float(step.get("stepSize", "nan")) != 5e-05:
            problem("DefaultExperiment stepSize is not 5e-05")
        if not identifier or not C_IDENTIFIER.match(identifier):
            problem(f"modelIdentifier {identifier!r} is not a C identifier")
        else:
            binary = check_archive(archive, version, identifier)
            if binary:
                check_exports(archive, binary, version)
    if "--docs" in sys.argv:
        docs = open(sys.argv[sys.argv.index("--docs") + 1], encoding="utf-8").read()
        table = open(sys.argv[sys.argv.index("--table") + 1], encoding="utf-8").read()
        if table not in docs:
            problem("the variable table in the docs differs from the generated one "
                    "(copy build/fmi/generated/variables.md into docs/fmi.md)")
    for text in problems:
        print(f"{path}: {text}")
    print(f"{path}: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
