// How the link and the backends start their worker threads. A thread the OS cannot start throws
// std::system_error; tests give a starter that does so on purpose.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace verdanthos::link {

using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

inline std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace verdanthos::link
