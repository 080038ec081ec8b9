// A drag that moves a value by the pointer's travel rather than to the
// pointer's place, at a rate that may change in the middle of the drag
// (Shift pressed or let go) without the value jumping.
//
//   RelativeDrag drag(pointer_y, slider_value, coarse_rate);
//   value = drag.follow(pointer_y, shift ? fine_rate : coarse_rate);
#pragma once

namespace talm {

class RelativeDrag {
 public:
  RelativeDrag(double pointer, double value, double rate)
      : pointer_(pointer), last_pointer_(pointer), value_(value), rate_(rate) {}

  // The value for the pointer at `pointer`, moved `rate` value units per
  // pointer unit. A new rate counts from the pointer's previous position:
  // the modifier held now was held for the travel since then.
  double follow(double pointer, double rate) {
    if (rate != rate_) {
      value_ = value_at(last_pointer_);
      pointer_ = last_pointer_;
      rate_ = rate;
    }
    last_pointer_ = pointer;
    return value_at(pointer);
  }

 private:
  double value_at(double pointer) const { return value_ + (pointer - pointer_) * rate_; }

  double pointer_;
  double last_pointer_;
  double value_;
  double rate_;
};

}  // namespace talm
