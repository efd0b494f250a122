/*
 * Holds the process's engine pointer in an atomic: SetInstance writes it and Instance reads it.
 */
#include "platform/engine/Engine.h"

#include <atomic>

namespace platform::engine {

namespace {
std::atomic<Engine*> g_instance{nullptr};
}

Engine::~Engine() {
  Engine* self = this;
  // Clears the pointer only while it still names this engine, so another engine registered since
  // then stays.
  g_instance.compare_exchange_strong(self, nullptr);
}

Engine* Engine::Instance() { return g_instance.load(); }

void Engine::SetInstance(Engine* engine) { g_instance.store(engine); }

int Engine::ExecuteProcess(const CommandLine& command_line, std::shared_ptr<App> app) {
  (void)command_line, (void)app;
  return -1;
}

}  // namespace platform::engine
