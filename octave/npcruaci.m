% NPCRUACI  (help to come)
% SPDX-License-Identifier: BSD-3-Clause
