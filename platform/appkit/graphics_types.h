// The small enumerations drawing shares: how drawn pixels meet those already
// there, how images are resampled, and how paths are stroked and filled.
#pragma once

namespace appkit {

// Porter-Duff operations by their customary numbers.
enum class CompositingOperation {
  Clear = 0,
  Copy = 1,
  SourceOver = 2,
  SourceIn = 3,
  SourceOut = 4,
  SourceAtop = 5,
  DestinationOver = 6,
  DestinationIn = 7,
  DestinationOut = 8,
  DestinationAtop = 9,
  XOR = 10,
  PlusLighter = 13,
};

enum class ImageInterpolation { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

enum class LineCapStyle { Butt = 0, Round = 1, Square = 2 };
enum class LineJoinStyle { Miter = 0, Round = 1, Bevel = 2 };
enum class WindingRule { NonZero = 0, EvenOdd = 1 };

const char* compositingOperationName(CompositingOperation operation);

}  // namespace appkit
