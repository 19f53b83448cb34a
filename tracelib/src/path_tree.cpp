// Arranging decomposed paths by containment, without recursion.
#include "bitmap_bits.h"
#include "decompose.h"

namespace tracelib::detail {

void clear_bm_with_bbox(Bitmap& bm, const bbox_t& box) {
  const int64_t imin = box.x0 / 64;
  const int64_t imax = (box.x1 + 63) / 64;
  for (int64_t y = box.y0; y < box.y1; ++y) {
    Word* row = bm.Map.data() + y * bm.Dy;
    for (int64_t i = imin; i < imax; ++i) row[i] = 0;
  }
}

void pathlist_to_tree(Path* plist, Bitmap& bm) {
  bm_clear(bm);

  // Sibling keeps the discovery order until the tree is complete.
  for (Path* p = plist; p != nullptr; p = p->Next) {
    p->Sibling = p->Next;
    p->Childlist = nullptr;
  }

  // A stack of pending sublists (chains through Next), linked through the
  // Childlist of each sublist's first path.
  Path* heap = plist;
  while (heap != nullptr) {
    Path* head = heap;
    heap = head->Childlist;
    Path* cur = head->Next;
    head->Childlist = nullptr;  // collects the paths inside head
    head->Next = nullptr;       // collects the paths outside head

    xor_path(bm, *head);
    bbox_t box;
    setbbox_path(box, *head);

    Path** inside = &head->Childlist;
    Path** outside = &head->Next;
    while (cur != nullptr) {
      Path* p = cur;
      cur = p->Next;
      const Point first = firstPathPoint(*p);
      if (first.Y <= box.y0) {
        // Later paths never start higher, so all of them lie outside too.
        *outside = p;
        break;
      }
      p->Next = nullptr;
      if (pixelAt(bm, first.X, first.Y - 1)) {
        *inside = p;
        inside = &p->Next;
      } else {
        *outside = p;
        outside = &p->Next;
      }
    }

    clear_bm_with_bbox(bm, box);

    // The inside list is pushed last so that it is processed next.
    if (head->Next != nullptr) {
      head->Next->Childlist = heap;
      heap = head->Next;
    }
    if (head->Childlist != nullptr) {
      head->Childlist->Childlist = heap;
      heap = head->Childlist;
    }
  }

  // Each Next is now the next sibling; move it to Sibling, walking in
  // discovery order through the Sibling links saved above.
  for (Path* p = plist; p != nullptr;) {
    Path* following = p->Sibling;
    p->Sibling = p->Next;
    p = following;
  }

  // Rebuild Next level by level: a queue of sibling chains linked through the
  // Next of each chain's first path.
  if (plist == nullptr) return;
  plist->Next = nullptr;
  Path* queueHead = plist;
  Path* queueTail = plist;
  Path* outTail = nullptr;
  auto emit = [&](Path* p) {
    if (outTail != nullptr) outTail->Next = p;
    outTail = p;
  };
  while (queueHead != nullptr) {
    Path* chain = queueHead;
    queueHead = chain->Next;
    if (queueHead == nullptr) queueTail = nullptr;
    for (Path* p = chain; p != nullptr; p = p->Sibling) {
      emit(p);
      for (Path* c = p->Childlist; c != nullptr; c = c->Sibling) {
        emit(c);
        if (Path* grandchild = c->Childlist; grandchild != nullptr) {
          grandchild->Next = nullptr;
          if (queueTail != nullptr) {
            queueTail->Next = grandchild;
          } else {
            queueHead = grandchild;
          }
          queueTail = grandchild;
        }
      }
    }
  }
  outTail->Next = nullptr;
}

}  // namespace tracelib::detail
