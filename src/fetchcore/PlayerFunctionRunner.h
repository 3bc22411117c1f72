#pragma once

#include <QString>

#include <optional>

namespace rw::fetchcore {

// The script engine that runs a player function, kept in a module of its own (opened on first use) so that the
// program starts without the engine's libraries.
struct PlayerFunctionResult
{
    std::optional<QString> value; // the function's text result
    QString error; // why there is none
};

// Evaluates program (whose value is a function taking one text and answering [succeeded, result]) and calls it
// on input; stops the engine after limitMs.
using PlayerFunctionRunner = PlayerFunctionResult (*)(const QString& program, const QString& input, int limitMs);

inline constexpr char kPlayerFunctionModule[] = "libfetchcore_script.so";
inline constexpr char kPlayerFunctionEntry[] = "rw_fetchcore_run_player_function";

} // namespace rw::fetchcore
