// One controller instance, loaded through the host loader and stepped as a
// host steps it. The instance is created on the first step, with that
// step's inputs and time, as a host creates it at the start of its run.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>

#include "bindings.h"
#include "library_console.h"
#include "scenario_check.h"
#include "tarvelo_loader.h"

namespace py = pybind11;

namespace tarvelo::python {
namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::string ShapeText(const py::array &a) {
  std::string text = "(";
  for (py::ssize_t k = 0; k < a.ndim(); ++k)
    text += (k > 0 ? ", " : "") + std::to_string(a.shape(k));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

class Controller {
 public:
  Controller(const std::string &libraryPath, const DoubleArray &parameters) {
    std::string error;
    if (!CheckParameterVector(parameters.data(), static_cast<std::size_t>(parameters.size()),
                              &error)) {
      throw py::value_error(error);
    }
    std::copy(parameters.data(), parameters.data() + parameters.size(), parameterValues.begin());
    if (!LoadControllerLibrary(libraryPath, &library, &error)) throw LibraryError(error);
    loaded = true;
  }
  // Nobody else holds the object while it is destroyed.
  ~Controller() { Release(); }

  py::array_t<double> Step(const DoubleArray &inputs, double time) {
    if (inputs.ndim() != 1 || inputs.shape(0) != TARVELO_INPUT_COUNT) {
      throw py::value_error("inputs: expected 22 values (the inputs in table order), got shape " +
                            ShapeText(inputs));
    }
    std::unique_lock<std::mutex> lock = Lock();
    py::array_t<double> outputs(TARVELO_OUTPUT_COUNT);
    {
      LibraryConsoleScope console;
      Start(inputs.data(), time);
      StepSession(session, inputs.data(), outputs.mutable_data(), time);
    }
    LibraryConsoleScope::ShowPrinted();
    ++steps;
    return outputs;
  }

  // Steps once per row; row k at start_time + k x 50 us, or, without a
  // start time, at the step count's time (continuing a previous run).
  // `out`, if given, receives the outputs (a host's reused buffer: no new
  // array, no fresh pages to fault in).
  py::array_t<double> Run(const DoubleArray &inputs, std::optional<double> startTime,
                          std::optional<py::array_t<double, py::array::c_style>> outArray) {
    if (inputs.ndim() != 2 || inputs.shape(1) != TARVELO_INPUT_COUNT) {
      throw py::value_error(
          "inputs: expected an array of shape (N, 22) (one row per 50 us step, the inputs in table "
          "order), "
          "got shape " +
          ShapeText(inputs));
    }
    const py::ssize_t rows = inputs.shape(0);
    if (outArray && (outArray->ndim() != 2 || outArray->shape(0) != rows ||
                     outArray->shape(1) != TARVELO_OUTPUT_COUNT || !outArray->writeable())) {
      throw py::value_error("out: expected a writeable float64 array of shape (" +
                            std::to_string(rows) + ", 22), got shape " + ShapeText(*outArray));
    }
    std::unique_lock<std::mutex> lock = Lock();
    py::array_t<double> outputs;
    if (outArray) {
      outputs = *outArray;
    } else {
      outputs = py::array_t<double>({rows, static_cast<py::ssize_t>(TARVELO_OUTPUT_COUNT)});
    }
    const double *in = inputs.data();
    double *out = outputs.mutable_data();
    const int64_t first = steps;
    {
      LibraryConsoleScope console;
      py::gil_scoped_release release;
      for (py::ssize_t k = 0; k < rows; ++k) {
        const double time = startTime ? *startTime + StepTime(k) : StepTime(first + k);
        if (k == 0) Start(in, time);
        StepSession(session, in + k * TARVELO_INPUT_COUNT, out + k * TARVELO_OUTPUT_COUNT, time);
      }
    }
    LibraryConsoleScope::ShowPrinted();
    steps += rows;
    return outputs;
  }

  // Refused while another thread steps: waiting here with the interpreter
  // lock held would stop that thread from finishing its call.
  void Close() {
    std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
    if (!lock.owns_lock())
      throw std::runtime_error("the controller is being stepped by another thread");
    Release();
  }

  bool Started() const { return started; }
  bool Closed() const { return !loaded; }
  int64_t Steps() const { return steps; }
  std::string Path() const { return library.library.path; }
  std::array<double, TARVELO_PARAMETER_COUNT> Parameters() const { return parameterValues; }

 private:
  void Release() {
    {
      LibraryConsoleScope console;
      EndSession(&session);
      if (loaded) UnloadControllerLibrary(&library);
    }
    LibraryConsoleScope::ShowPrinted();
    loaded = false;
    started = false;
  }

  // One call at a time: the loop runs without the interpreter lock.
  std::unique_lock<std::mutex> Lock() {
    std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
    if (!lock.owns_lock())
      throw std::runtime_error("the controller is being stepped by another thread");
    if (!loaded) throw std::runtime_error("the controller was closed");
    return lock;
  }

  void Start(const double *inputs, double time) {
    if (started) return;
    std::string error;
    if (!StartSession(library, parameterValues.data(), inputs, time, &session, &error))
      throw std::runtime_error(error);
    started = true;
  }

  ControllerLibrary library;
  ControllerSession session;
  std::array<double, TARVELO_PARAMETER_COUNT> parameterValues{};
  std::mutex busy;
  bool loaded = false;
  bool started = false;
  int64_t steps = 0;
};

}  // namespace

void BindController(py::module_ &m) {
  py::class_<Controller>(m, "Controller")
      .def(py::init<const std::string &, const DoubleArray &>(), py::arg("library_path"),
           py::arg("parameters"))
      .def("step", &Controller::Step, py::arg("inputs"), py::arg("time"))
      .def("run", &Controller::Run, py::arg("inputs"), py::arg("start_time") = py::none(),
           py::arg("out").noconvert() = py::none())
      .def("close", &Controller::Close)
      .def_property_readonly("started", &Controller::Started)
      .def_property_readonly("closed", &Controller::Closed)
      .def_property_readonly("steps", &Controller::Steps)
      .def_property_readonly("library_path", &Controller::Path)
      .def_property_readonly("parameters", &Controller::Parameters);
}

}  // namespace tarvelo::python
