#pragma once

#include <QString>

#include <optional>

namespace rw::fetchcore {

// What the player script of a page offers the link parser: the signature function for ciphered formats and
// the "n" transform that keeps media servers from throttling. Nothing on any failure; the caller then keeps
// the link as it was.
class SignatureSolver
{
public:
    virtual ~SignatureSolver() = default;
    virtual std::optional<QString> decipherSignature(const QString& signature) const = 0;
    virtual std::optional<QString> transformN(const QString& n) const = 0;
};

} // namespace rw::fetchcore
