#include "run/csv_recorder.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace tarvelo::sim {

void AppendNumber(std::string *out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out->append(text, result.ptr);
}

bool OpenCsvRecorder(CsvRecorder *r, const std::string &path,
                     std::vector<const RecordColumn *> columns, long decimation,
                     std::string *error) {
  r->file = std::fopen(path.c_str(), "wb");
  if (r->file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  r->columns = std::move(columns);
  r->decimation = decimation < 1 ? 1 : decimation;
  r->step = 0;
  r->buffer.clear();
  for (std::size_t k = 0; k < r->columns.size(); ++k) {
    if (k > 0) r->buffer += ',';
    r->buffer += r->columns[k]->name + " [" + r->columns[k]->unit + "]";
  }
  r->buffer += '\n';
  return true;
}

void RecordCsvStep(CsvRecorder *r, const StepRecord &record) {
  if (r->step++ % r->decimation != 0) return;
  for (std::size_t k = 0; k < r->columns.size(); ++k) {
    if (k > 0) r->buffer += ',';
    AppendNumber(&r->buffer, r->columns[k]->value(record));
  }
  r->buffer += '\n';
  if (r->buffer.size() > (1u << 20)) {
    std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file);
    r->buffer.clear();
  }
}

bool CloseCsvRecorder(CsvRecorder *r, std::string *error) {
  if (r->file == nullptr) return true;
  std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file);
  r->buffer.clear();
  const bool ok = std::ferror(r->file) == 0;
  const bool closed = std::fclose(r->file) == 0;
  r->file = nullptr;
  if (!ok || !closed) {
    *error = "writing the CSV record failed";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim
