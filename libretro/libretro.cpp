// The libretro API over one core_session. The API is global by nature: the session behind this
// one pointer is the core's only file-scope state.
#include <libretro.h>

#include <new>

#include "libretro/session.h"

#ifndef VORN_VERSION
#define VORN_VERSION "0"
#endif

namespace {

// Null until the first call that needs a session, and again after retro_deinit; entry points that
// do not create one test it first.
core_session* session = nullptr;

// A front end sets the environment callback before retro_init, so whichever call comes first
// builds the session. A failed allocation of it gives null instead of an exception crossing the C
// interface, and callers must test for that.
core_session* the_session() {
    if (session == nullptr) session = new (std::nothrow) core_session;
    return session;
}

}  // namespace

// C linkage and default visibility keep the retro_ names findable in the shared library even when
// the build hides symbols by default.
#define VORN_API extern "C" __attribute__((visibility("default")))

VORN_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

VORN_API void retro_get_system_info(retro_system_info* info) {
    *info = retro_system_info{};
    info->library_name = "Vorn";
    info->library_version = VORN_VERSION;
    info->valid_extensions = "bin|md|gen|smd";
    // The front end may hand over the file's contents in memory rather than a path.
    info->need_fullpath = false;
    info->block_extract = false;
}

VORN_API void retro_set_environment(retro_environment_t callback) {
    if (core_session* s = the_session()) {
        s->callbacks.environment = callback;
        // Runs after the callback is stored, so the session already has it.
        s->announce();
    }
}
VORN_API void retro_set_video_refresh(retro_video_refresh_t callback) {
    if (core_session* s = the_session()) s->callbacks.video = callback;
}
// Not kept: only the batch callback is stored in the session.
VORN_API void retro_set_audio_sample(retro_audio_sample_t) {}
VORN_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) {
    if (core_session* s = the_session()) s->callbacks.audio_batch = callback;
}
VORN_API void retro_set_input_poll(retro_input_poll_t callback) {
    if (core_session* s = the_session()) s->callbacks.input_poll = callback;
}
VORN_API void retro_set_input_state(retro_input_state_t callback) {
    if (core_session* s = the_session()) s->callbacks.input_state = callback;
}

VORN_API void retro_init(void) { the_session(); }

VORN_API void retro_deinit(void) {
    // The callbacks live in the session and go with it; nulling the pointer lets a later call
    // build a fresh one.
    delete session;
    session = nullptr;
}

VORN_API void retro_get_system_av_info(retro_system_av_info* info) {
    if (core_session* s = the_session()) s->fill_av_info(info);
}

VORN_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (core_session* s = the_session()) s->set_port_device(port, device);
}

VORN_API void retro_reset(void) {
    if (session != nullptr) session->reset();
}

VORN_API void retro_run(void) {
    if (session != nullptr) session->run();
}

VORN_API size_t retro_serialize_size(void) { return session != nullptr ? session->state_size() : 0; }

VORN_API bool retro_serialize(void* data, size_t size) {
    return session != nullptr && session->serialize(data, size);
}

VORN_API bool retro_unserialize(const void* data, size_t size) {
    return session != nullptr && session->unserialize(data, size);
}

VORN_API void retro_cheat_reset(void) {}
VORN_API void retro_cheat_set(unsigned, bool, const char*) {}

VORN_API bool retro_load_game(const retro_game_info* game) {
    core_session* s = the_session();
    return s != nullptr && s->load_game(game);
}

VORN_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

VORN_API void retro_unload_game(void) {
    if (session != nullptr) session->unload_game();
}

VORN_API unsigned retro_get_region(void) {
    // Without a session the answer is NTSC, since && binds tighter than the conditional.
    return session != nullptr && session->console.pal() ? RETRO_REGION_PAL : RETRO_REGION_NTSC;
}

VORN_API void* retro_get_memory_data(unsigned id) { return session != nullptr ? session->memory_data(id) : nullptr; }

// Gives 0 where retro_get_memory_data gives null for lack of a session, so the pair agrees.
VORN_API size_t retro_get_memory_size(unsigned id) { return session != nullptr ? session->memory_size(id) : 0; }
