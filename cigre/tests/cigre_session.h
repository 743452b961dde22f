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
    char message[1024] = {};
    if (!OpenCigreModel(path, &model, message, sizeof message)) error = message;
  }
  ~CigreLibrary() { CloseCigreModel(&model); }
  CigreLibrary(const CigreLibrary &) = delete;
  CigreLibrary &operator=(const CigreLibrary &) = delete;

  bool Ok() const { return model.library != nullptr; }
  const std::string &Error() const { return error; }
  const CigreModel &Model() const { return model; }
  const IEEE_Cigre_DLLInterface_Model_Info &Info() const { return *model.getInfo(); }

 private:
  CigreModel model{};
  std::string error;
};

struct CigreInstance {
  const CigreModel *model;
  std::vector<unsigned char> memory;  // the instance struct, zeroed
  std::vector<double> inputs, outputs, parameters;
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<double> doubles;

  explicit CigreInstance(const CigreLibrary &library)
      : model(&library.Model()), memory(sizeof(IEEE_Cigre_DLLInterface_Instance), 0) {
    const IEEE_Cigre_DLLInterface_Model_Info &info = library.Info();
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

  IEEE_Cigre_DLLInterface_Instance *Get() {
    return reinterpret_cast<IEEE_Cigre_DLLInterface_Instance *>(memory.data());
  }
  IEEE_Cigre_DLLInterface_Instance *operator->() { return Get(); }

  // Points the struct at the blocks again (after a test moved them).
  void Attach() {
    Get()->ExternalInputs = inputs.data();
    Get()->ExternalOutputs = outputs.data();
    Get()->Parameters = parameters.data();
    Get()->IntStates = ints.data();
    Get()->FloatStates = floats.data();
    Get()->DoubleStates = doubles.data();
  }

  int32_t FirstCall(double time) {
    Get()->Time = time;
    return model->firstCall(Get());
  }
  // FirstCall, CheckParameters and Initialize at `time` with these inputs.
  int32_t Start(double time, const double *initialInputs = nullptr) {
    if (initialInputs != nullptr)
      std::memcpy(inputs.data(), initialInputs, inputs.size() * sizeof(double));
    int32_t result = FirstCall(time);
    if (result > 1) return result;
    result = model->checkParameters(Get());
    if (result > 1) return result;
    return model->initialize(Get());
  }
  int32_t Step(double time, const double *stepInputs) {
    Get()->Time = time;
    std::memcpy(inputs.data(), stepInputs, inputs.size() * sizeof(double));
    return model->outputs(Get());
  }
  int32_t Terminate() { return model->terminate(Get()); }
  std::string Error() { return Get()->LastErrorMessage != nullptr ? Get()->LastErrorMessage : ""; }
  std::string Message() {
    return Get()->LastGeneralMessage != nullptr ? Get()->LastGeneralMessage : "";
  }
};

}  // namespace tarvelo::cigre::testing

#endif
