// Model families the plug-ins treat apart.
#pragma once

#include <optional>
#include <string>

// Whether the model belongs to the large-format family: its name holds the
// word "Plotwell" (in any case).
bool isPlotwellFamily(const std::optional<std::string>& modelName);
