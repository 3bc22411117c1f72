#pragma once

#include <memory>

namespace rw {

// Common base of the page tree's records, so a record's parent can be either a page or a container.
class ModelNode : public std::enable_shared_from_this<ModelNode>
{
public:
    virtual ~ModelNode() = default;
};

} // namespace rw
