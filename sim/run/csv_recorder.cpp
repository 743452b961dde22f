#include "run/csv_recorder.h"

#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace tarvelo::sim {
namespace {

bool Compressed(const std::string &path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

void Flush(CsvRecorder *r) {
  if (r->gzip != nullptr) {
    gzwrite(r->gzip, r->buffer.data(), static_cast<unsigned>(r->buffer.size()));
  } else {
    std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file);
  }
  r->buffer.clear();
}

}  // namespace

void AppendNumber(std::string *out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out->append(text, result.ptr);
}

bool OpenCsvRecorder(CsvRecorder *r, const std::string &path,
                     std::vector<const RecordColumn *> columns, long decimation,
                     std::string *error) {
  // The fastest compression level: a third of the text's size at a
  // fraction of the run's time.
  errno = 0;
  if (Compressed(path)) {
    r->gzip = gzopen(path.c_str(), "wb1");
  } else {
    r->file = std::fopen(path.c_str(), "wb");
  }
  if (r->file == nullptr && r->gzip == nullptr) {
    *error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot write");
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
  if (r->buffer.size() > (1u << 20)) Flush(r);
}

bool CloseCsvRecorder(CsvRecorder *r, std::string *error) {
  if (r->file == nullptr && r->gzip == nullptr) return true;
  Flush(r);
  bool ok = true;
  bool closed = true;
  if (r->gzip != nullptr) {
    int code = Z_OK;
    gzerror(r->gzip, &code);
    ok = code == Z_OK;
    closed = gzclose(r->gzip) == Z_OK;
  } else {
    ok = std::ferror(r->file) == 0;
    closed = std::fclose(r->file) == 0;
  }
  r->file = nullptr;
  r->gzip = nullptr;
  if (!ok || !closed) {
    *error = "writing the CSV record failed";
    return false;
  }
  return true;
}

}  // namespace tarvelo::sim
