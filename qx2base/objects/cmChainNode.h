#pragma once

// TcmChainNode: a bare intrusive node for objects that link themselves into a
// chain of nodes. The chain has no head object; a node belongs to at most one
// chain, and deleting a node unlinks it.

#include "qx2base/export.h"
#include "qx2base/objects/TObject.h"

class QX2BASE_API TcmChainNode : public TObject {
 public:
  TcmChainNode() = default;
  TcmChainNode(const TcmChainNode&) = delete;
  TcmChainNode& operator=(const TcmChainNode&) = delete;
  ~TcmChainNode() override;

  TcmChainNode* GetNext() const { return Next; }
  TcmChainNode* GetPrev() const { return Prev; }

  // Unlinks this node, then links it just before (before = true) or just after
  // the given node, when one is given.
  void AddToChain(TcmChainNode* node, bool before);
  // Links the two neighbours to each other and clears this node's links.
  void MakeALone();

  TcmChainNode* GetChainHead();
  TcmChainNode* GetChainTail();
  // Note: the node ends up just after the current head.
  void MoveToHead();
  // Note: the node ends up just before the current tail.
  void MoveToTail();

 private:
  TcmChainNode* Next = nullptr;
  TcmChainNode* Prev = nullptr;
};
