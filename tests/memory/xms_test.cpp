// The XMS driver calls and parking images in the one XMS block.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/pilemax_machine.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "support/support.h"
#include "video/vga13.h"

namespace {

using assets::ImageRecord;

// A loaded image: Pixels on the heap, Size = w x h + 5 as the loaders give.
ImageRecord Loaded(uint16_t w, uint16_t h, uint8_t first) {
  ImageRecord image;
  image.Width = w;
  image.Height = h;
  image.Size = uint16_t(w * h + 5);
  image.Pixels = pc::GetMem(image.Size);
  for (uint32_t i = 0; i < image.Size; ++i) image.Pixels[i] = uint8_t(first + i);
  return image;
}

TEST(Xms, ParkingOffsetsStartAt1AndStayEven) {
  testsupport::Run run;
  uint32_t first_offset = 0, second_offset = 0, next = 0;
  uint16_t first_size = 0;
  uint32_t heap_after = 1;
  run.Go([&] {
    memory::InitXms();
    const uint16_t handle = memory::XmsAllocate(600);
    ImageRecord big = Loaded(320, 200, 0);
    ImageRecord small = Loaded(3, 3, 0);  // 14 bytes: already even
    memory::ParkImage(big, handle);
    memory::ParkImage(small, handle);
    first_offset = big.XmsOffset;
    first_size = big.Size;
    second_offset = small.XmsOffset;
    next = memory::NextXmsOffset;
    EXPECT_EQ(big.Pixels, nullptr);
    heap_after = pc::HeapInUse();  // both pixel buffers were freed
  });
  EXPECT_EQ(first_offset, 1u);
  EXPECT_EQ(first_size, 64006);
  EXPECT_EQ(second_offset, 64007u);
  EXPECT_EQ(next, 64007u + 14u);
  EXPECT_EQ(heap_after, 0u);
}

TEST(Xms, ParkingTwiceDoesNothingTheSecondTime) {
  testsupport::Run run;
  uint32_t offset = 0, next_before = 0, next_after = 0;
  run.Go([&] {
    memory::InitXms();
    const uint16_t handle = memory::XmsAllocate(600);
    ImageRecord image = Loaded(5, 5, 1);
    memory::ParkImage(image, handle);
    offset = image.XmsOffset;
    next_before = memory::NextXmsOffset;
    memory::ParkImage(image, handle);
    next_after = memory::NextXmsOffset;
    EXPECT_EQ(image.XmsOffset, offset);
  });
  EXPECT_EQ(next_before, next_after);
}

TEST(Xms, FetchAndDrawGiveThePixelsBack) {
  testsupport::Run run;
  std::vector<uint8_t> fetched, screen_rows;
  ImageRecord never_parked;
  uint8_t* untouched = nullptr;
  run.Go([&] {
    memory::InitXms();
    video::InitVideo();
    video::SetVideoMode(0x13);
    const uint16_t handle = memory::XmsAllocate(600);
    ImageRecord before = Loaded(3, 1, 9);  // something parked ahead of it
    memory::ParkImage(before, handle);
    ImageRecord image = Loaded(10, 3, 100);  // Size 35: parked as 36
    memory::ParkImage(image, handle);
    memory::FetchImage(image, handle);
    fetched.assign(image.Pixels, image.Pixels + 30);
    pc::FreeMem(image.Pixels, image.Size);
    image.Pixels = nullptr;
    memory::DrawImageFromXms(310, 2, image, handle);  // the right edge of the screen
    screen_rows.resize(3 * 10);
    for (int r = 0; r < 3; ++r) pc::MemRead(&screen_rows[r * 10], pc::Far{0xA000, uint16_t((2 + r) * 320 + 310)}, 10);
    EXPECT_EQ(image.Pixels, nullptr);  // drawing does not need the pixels held

    untouched = reinterpret_cast<uint8_t*>(0x1);
    never_parked.Pixels = untouched;
    never_parked.Size = 20;
    memory::FetchImage(never_parked, handle);
  });
  std::vector<uint8_t> expected(30);
  std::iota(expected.begin(), expected.end(), uint8_t(100));
  EXPECT_EQ(fetched, expected);
  EXPECT_EQ(screen_rows, expected);
  EXPECT_EQ(never_parked.Pixels, untouched);
}

TEST(Xms, WithoutADriverEveryCallFailsWithoutCallingIt) {
  pc::MachineConfig config = host::PilemaxMachineConfig();
  config.xms_kb = 0;
  testsupport::Run run(config);
  bool detected = true, released = true, copied = true;
  uint16_t free_kb = 1, handle = 1;
  const pc::RunResult r = run.Go([&] {
    memory::InitXms();
    detected = memory::XmsDetect();
    free_kb = memory::XmsQueryFree();
    handle = memory::XmsAllocate(600);
    released = memory::XmsRelease(1);
    copied = memory::XmsCopyIn(pc::FarOf(pc::GetMem(4)), 4, 1, 0) || memory::XmsCopyOut(1, 0, 4, pc::Far{0xA000, 0});
  });
  EXPECT_EQ(r.end, pc::RunResult::End::kExit);  // a call to the null entry would reset
  EXPECT_FALSE(detected);
  EXPECT_EQ(free_kb, 0);
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(released);
  EXPECT_FALSE(copied);
  EXPECT_TRUE(memory::XmsEntry.IsNull());
}

TEST(Xms, DriverErrorsLandInXmsLastError) {
  pc::MachineConfig config = host::PilemaxMachineConfig();
  config.xms_kb = 599;
  testsupport::Run run(config);
  uint16_t free_kb = 0, handle = 1;
  uint8_t allocate_error = 0, release_error = 0, odd_move_error = 0, after_success = 1;
  run.Go([&] {
    memory::InitXms();
    free_kb = memory::XmsQueryFree();
    handle = memory::XmsAllocate(600);
    allocate_error = memory::XmsLastError;
    memory::XmsRelease(77);
    release_error = memory::XmsLastError;
    const uint16_t h = memory::XmsAllocate(10);
    memory::XmsCopyIn(pc::FarOf(pc::GetMem(4)), 3, h, 0);
    odd_move_error = memory::XmsLastError;
    memory::XmsRelease(h);
    after_success = memory::XmsLastError;
  });
  EXPECT_EQ(free_kb, 599);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(allocate_error, 0xA0);
  EXPECT_EQ(release_error, 0xA2);
  EXPECT_EQ(odd_move_error, 0xA7);
  EXPECT_EQ(after_success, 0);
}

TEST(Xms, DrawingADamagedRecordStaysInsideItsBuffer) {
  // 320 x 205 pixels: Size wraps to 69, far less than the rows announce.
  testsupport::Run run;
  int drawn = -1;
  run.Go([&] {
    memory::InitXms();
    video::InitVideo();
    video::SetVideoMode(0x13);
    const uint16_t handle = memory::XmsAllocate(600);
    ImageRecord image;
    image.Width = 320;
    image.Height = 205;
    image.Size = 69;
    image.Pixels = pc::GetMem(69);
    memory::ParkImage(image, handle);
    pc::MemFill(pc::Far{0xA000, 0}, 0xEE, 0x10000);
    memory::DrawImageFromXms(0, 0, image, handle);
    drawn = 0;
    for (uint32_t i = 0; i < 0x10000; ++i) drawn += pc::PeekB(0xA000, uint16_t(i)) != 0xEE;
  });
  EXPECT_EQ(drawn, 0);  // not even one whole row is held
}

}  // namespace
