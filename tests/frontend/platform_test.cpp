// The platform backends' own pieces: the sound queue of both backends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/headless.h"
#include "platform/sdl_platform.h"

namespace {

TEST(HeadlessAudio, CountsQueuedFramesAndDrainsOnlyWhenTold) {
    headless_platform screen;
    const std::vector<int16_t> sound(2 * 800, 0);
    screen.queue_audio(sound.data(), 800);
    EXPECT_EQ(screen.queued_audio_frames(), 0) << "nothing is kept before the sound is open";

    ASSERT_EQ(screen.open_audio(48000, 2), 0);
    EXPECT_EQ(screen.audio_rate(), 48000);
    screen.queue_audio(sound.data(), 800);
    screen.queue_audio(sound.data(), 800);
    EXPECT_EQ(screen.queued_audio_frames(), 1600);
    screen.drain_audio(500);
    EXPECT_EQ(screen.queued_audio_frames(), 1100);
    screen.drain_audio(5000);
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    EXPECT_EQ(screen.audio_frames_received(), 1600);

    screen.close_audio();
    EXPECT_FALSE(screen.audio_open());
    screen.fail(headless_step::open_audio, 1);
    EXPECT_EQ(screen.open_audio(48000, 2), 1);
    EXPECT_EQ(screen.open_audio(0, 2), 1);
}

TEST(SdlAudio, QueuesThroughTheDeviceAndStopsGrowingAtHalfASecond) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_platform screen;
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    ASSERT_EQ(screen.open_audio(48000, 2), 0);
    const std::vector<int16_t> sound(2 * 4800, 0);
    screen.queue_audio(sound.data(), 4800);
    const int32_t queued = screen.queued_audio_frames();
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, 4800);
    for (int i = 0; i < 20; ++i) screen.queue_audio(sound.data(), 4800);
    EXPECT_LE(screen.queued_audio_frames(), 24000 + 4800) << "a full queue takes no more";
    screen.close_audio();
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    screen.queue_audio(sound.data(), 4800);   // closed: nothing happens
    EXPECT_EQ(screen.open_audio(48000, 0), 1);
}

}  // namespace
