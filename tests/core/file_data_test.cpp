#include "pdf/core/file_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class FileDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("file_data_test." + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder_;
};

TEST_F(FileDataTest, GivesTheFileBytesWhetherMappedOrRead) {
  const std::string bytes = std::string("%PDF-1.4\n\0\xFF tail", 16);
  auto data = TFileData::Open(Write("a.pdf", bytes));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->View(), bytes);

  // An empty file cannot be mapped; it reads as no bytes.
  auto empty = TFileData::Open(Write("empty.pdf", ""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Size(), 0u);

  // A pipe cannot be mapped either: it is read to its end.
  const std::string fifo = (folder_ / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  auto piped = TFileData::Open(fifo);
  writer.join();
  ASSERT_NE(piped, nullptr);
  EXPECT_EQ(piped->View(), bytes);
}

TEST_F(FileDataTest, ViewsOutliveTheNameButNotTheData) {
  auto data = TFileData::Open(Write("b.pdf", "kept"));
  ASSERT_NE(data, nullptr);
  fs::remove(folder_ / "b.pdf");  // the mapping keeps the bytes
  EXPECT_EQ(data->View(), "kept");
  EXPECT_EQ(TFileData::FromBytes("own")->View(), "own");
}

TEST_F(FileDataTest, MissingFilesAndFoldersFailWithTheReason) {
  std::string error;
  EXPECT_EQ(TFileData::Open((folder_ / "none.pdf").string(), &error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(TFileData::Open(folder_.string(), &error), nullptr);
  EXPECT_EQ(error, "Is a directory");
}

}  // namespace
