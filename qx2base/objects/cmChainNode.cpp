/*
 * Keeps a headless doubly linked chain by rewriting the Prev and Next links of a node and its
 * neighbours. AddToChain unlinks through MakeALone before relinking, so a node sits in one chain
 * at a time, and the head and tail are found by walking the links.
 */
#include "qx2base/objects/cmChainNode.h"

TcmChainNode::~TcmChainNode() { MakeALone(); }

void TcmChainNode::AddToChain(TcmChainNode* node, bool before) {
  MakeALone();
  if (!node || node == this) return;
  if (before) {
    Prev = node->Prev;
    Next = node;
    if (Prev) Prev->Next = this;
    node->Prev = this;
  } else {
    Prev = node;
    Next = node->Next;
    if (Next) Next->Prev = this;
    node->Next = this;
  }
}

void TcmChainNode::MakeALone() {
  if (Prev) Prev->Next = Next;
  if (Next) Next->Prev = Prev;
  Prev = nullptr;
  Next = nullptr;
}

TcmChainNode* TcmChainNode::GetChainHead() {
  TcmChainNode* node = this;
  while (node->Prev) node = node->Prev;
  return node;
}

TcmChainNode* TcmChainNode::GetChainTail() {
  TcmChainNode* node = this;
  while (node->Next) node = node->Next;
  return node;
}

void TcmChainNode::MoveToHead() {
  TcmChainNode* head = GetChainHead();
  // The check matters: linking a node to itself would leave it unlinked.
  if (head != this) AddToChain(head, false);
}

void TcmChainNode::MoveToTail() {
  TcmChainNode* tail = GetChainTail();
  if (tail != this) AddToChain(tail, true);
}
