// Shadows set into the current graphics context.
#include "appkit/shadow.h"

#include "appkit/graphics_context.h"

namespace appkit {

void Shadow::set() const {
  if (auto context = GraphicsContext::currentContext()) context->setShadow(*this);
}

}  // namespace appkit
