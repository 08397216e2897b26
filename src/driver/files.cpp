#include "driver/files.h"

#include <filesystem>
#include <system_error>

namespace vornu {

namespace {
constexpr size_t kReadChunk = 1 << 16;
}

void InFile::open_memory(const std::string& data) {
  close();
  buf_ = data;
  pos_ = 0;
  open_ = true;
}

bool InFile::open_disk(const std::string& path) {
  close();
  // A directory opens for reading on some systems and then reads as an empty
  // file; it is no source.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  fp_ = std::fopen(path.c_str(), "rb");
  if (!fp_) return false;
  buf_.clear();
  pos_ = 0;
  open_ = true;
  return true;
}

int InFile::refill() {
  if (!fp_) return -1;
  buf_.resize(kReadChunk);
  size_t n = std::fread(&buf_[0], 1, kReadChunk, fp_);
  buf_.resize(n);
  pos_ = 0;
  if (n == 0) return -1;
  return static_cast<unsigned char>(buf_[pos_++]);
}

void InFile::close() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  buf_.clear();
  pos_ = 0;
  open_ = false;
}

void OutFile::open_memory(std::string* target) {
  close();
  target->clear();
  out_ = target;
  open_ = true;
}

bool OutFile::open_disk(const std::string& path) {
  close();
  fp_ = std::fopen(path.c_str(), "wb");
  if (!fp_) return false;
  own_.clear();
  own_.reserve(kChunk + 64);
  out_ = &own_;
  open_ = true;
  return true;
}

void OutFile::flush() {
  if (fp_ && !out_->empty()) {
    std::fwrite(out_->data(), 1, out_->size(), fp_);
    out_->clear();
  }
}

void OutFile::close() {
  flush();
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  out_ = &own_;
  own_.clear();
  open_ = false;
}

void DiskFiles::remove(const std::string& name) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(name, ec);
  if (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)) std::filesystem::remove(name, ec);
}

bool MemoryFiles::open_read(const std::string& name, InFile& f) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return false;
  f.open_memory(it->second);
  return true;
}

bool MemoryFiles::open_write(const std::string& name, OutFile& f) {
  if (locked.count(name)) return false;
  f.open_memory(&files[name]);
  return true;
}

void MemoryFiles::remove(const std::string& name) {
  if (!locked.count(name)) files.erase(name);
}

}  // namespace vornu
