// One IEEE/CIGRE model instance driven in the test process, as a host
// drives it: a zeroed instance struct, the three blocks and the state
// arrays sized from Model_GetInfo, the parameter block at the defaults.
// Tarvelo_CIGRE's ports and parameters are all real64 scalars (a test
// checks it), so the blocks are plain double arrays here.
#ifndef TARVELO_CIGRE_TESTS_CIGRE_SESSION_H
#define TARVELO_CIGRE_TESTS_CIGRE_SESSION_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ieee_cigre_interface.h"
#include "model_loader.h"

namespace tarvelo::cigre::testing {

class CigreLibrary {
 public:
  explicit CigreLibrary(const char *path = TARVELO_CIGRE_PATH) {
    char error[1024] = {};
    if (!OpenCigreModel(path, &model_, error, sizeof error)) error_ = error;
  }
  ~CigreLibrary() { CloseCigreModel(&model_); }
  CigreLibrary(const CigreLibrary &) = delete;
  CigreLibrary &operator=(const CigreLibrary &) = delete;

  bool ok() const { return model_.library != nullptr; }
  const std::string &error() const { return error_; }
  const CigreModel &model() const { return model_; }
  const IEEE_Cigre_DLLInterface_Model_Info &info() const { return *model_.getInfo(); }

 private:
  CigreModel model_{};
  std::string error_;
};

struct CigreInstance {
  const CigreModel *model;
  std::vector<unsigned char> memory;  // the instance struct, zeroed
  std::vector<double> inputs, outputs, parameters;
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<double> doubles;

  explicit CigreInstance(const CigreLibrary &library)
      : model(&library.model()), memory(sizeof(IEEE_Cigre_DLLInterface_Instance), 0) {
    const IEEE_Cigre_DLLInterface_Model_Info &info = library.info();
    inputs.assign(static_cast<size_t>(info.NumInputPorts), 0.0);
    outputs.assign(static_cast<size_t>(info.NumOutputPorts), 0.0);
    for (int k = 0; k < info.NumParameters; ++k) {
      parameters.push_back(info.ParametersInfo[k].DefaultValue.Real64_Val);
    }
    ints.assign(static_cast<size_t>(info.NumIntStates), 0);
    floats.assign(static_cast<size_t>(info.NumFloatStates) + 1, 0.0f);
    doubles.assign(static_cast<size_t>(info.NumDoubleStates), 0.0);
    Attach();
  }
  CigreInstance(const CigreInstance &) = delete;
  CigreInstance &operator=(const CigreInstance &) = delete;

  IEEE_Cigre_DLLInterface_Instance *get() {
    return reinterpret_cast<IEEE_Cigre_DLLInterface_Instance *>(memory.data());
  }
  IEEE_Cigre_DLLInterface_Instance *operator->() { return get(); }

  // Points the struct at the blocks again (after a test moved them).
  void Attach() {
    get()->ExternalInputs = inputs.data();
    get()->ExternalOutputs = outputs.data();
    get()->Parameters = parameters.data();
    get()->IntStates = ints.data();
    get()->FloatStates = floats.data();
    get()->DoubleStates = doubles.data();
  }

  int32_t FirstCall(double time) {
    get()->Time = time;
    return model->firstCall(get());
  }
  // FirstCall, CheckParameters and Initialize at `time` with these inputs.
  int32_t Start(double time, const double *initialInputs = nullptr) {
    if (initialInputs != nullptr) std::memcpy(inputs.data(), initialInputs, inputs.size() * sizeof(double));
    int32_t result = FirstCall(time);
    if (result > 1) return result;
    result = model->checkParameters(get());
    if (result > 1) return result;
    return model->initialize(get());
  }
  int32_t Step(double time, const double *stepInputs) {
    get()->Time = time;
    std::memcpy(inputs.data(), stepInputs, inputs.size() * sizeof(double));
    return model->outputs(get());
  }
  int32_t Terminate() { return model->terminate(get()); }
  std::string Error() { return get()->LastErrorMessage != nullptr ? get()->LastErrorMessage : ""; }
  std::string Message() { return get()->LastGeneralMessage != nullptr ? get()->LastGeneralMessage : ""; }
};

}  // namespace tarvelo::cigre::testing

#endif
