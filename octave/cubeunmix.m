% CUBEUNMIX  Decrypt a gray image encrypted by cubemix (chaosmix).
%
%   I = cubeunmix(C, ROUNDS, KEY)
%
%   C       a real double gray image, rows x columns (or rows x columns x 1), as
%           cubemix returns it. Only its first rows x columns elements are used when
%           it has four or more dimensions. Each element is truncated toward zero and
%           its low 8 bits are used.
%   ROUNDS  a real double; its first element, truncated to a 32-bit integer, is the
%           round count. With 0 or fewer rounds the result is all zeros.
%   KEY     a real double array of exactly 16 elements (1x16, 16x1, 4x4, 2x8, ...),
%           read row by row; each element is reduced to an octet like the pixels.
%   I       a new double array of integers 0..255, rows x columns.
%
%   With the KEY and ROUNDS given to cubemix, the image comes back whenever the cube
%   permutation for this key and cell count is one-to-one. When it is not,
%   cubeunmix warns with the id chaosmix:lossyPermutation.
%
%   Example:
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     C = cubemix(double(imread('camera.png')), 3, key);
%     I = cubeunmix(C, 3, key);
%     isequal(I, double(imread('camera.png')))
%
%   See also CUBEMIX, FOLDMIX, FOLDUNMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!function x = octets(hex, varargin)
%!  x = reshape(hex2dec(reshape(hex, 2, [])'), varargin{:});
%!endfunction

%!test  # frozen plaintexts of an independent implementation (rows, columns, rounds, key, C, I)
%! vectors = {
%!   1, 1, 3, '80808080808080808080808080808080', '18', 'e2'
%!   2, 1, 1, '480a848d7f9afadf7307804e7f180fc0', '0cc4', '92b8'
%!   7, 5, 3, '00000000000000000000000000000000', ...
%!   'b2f9fb44babd03a021dc9e243e7dd8b07344d8ddce1a164848e1e4a8bbb3e9033b4bae', ...
%!   'a7d674f6164ad0f5c0a965048993fb569d8df42b4f4d1a789945191098658a76661100'};
%! for v = vectors'
%!   [rows, columns, rounds, key, C, I] = v{:};
%!   assert (cubeunmix (octets (C, rows, columns), rounds, octets (key, 1, 16)), ...
%!           octets (I, rows, columns));
%! end

%!test  # the bundled gray image: a frozen digest (a lossy permutation), and the round trip
%! I = double (imread ('camera.png'));
%! key = octets ('8278c009c6586bc81687e3ef775fcccf', 1, 16);
%! state = warning ('off', 'chaosmix:lossyPermutation');
%! digest = hash ('sha256', char (cubeunmix (I, 3, key)(:)'));
%! warning (state);
%! assert (digest, 'aa3abd6cd966205bda38f9a0b5cb1d7876c277b6d30d00ba51b3c251fea79a8d');
%! key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%! assert (cubemix (cubeunmix (I, 3, key), 3, key), I);

%!warning <cubeunmix cannot restore this image>  # a key whose permutation of 36 cells loses some
%! cubeunmix (zeros (6), 1, [224 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160]);
%!error <At least three input arguments is required\.> cubeunmix (1, 2)
%!error <Too many output arguments\.> [a, b] = cubeunmix (1, 2, 1:16)
%!error <Elements in matrix should be double type\.> cubeunmix (single (1), 2, 1:16)
%!error <Elements in second matrix should be of double type\.> cubeunmix (1, int32 (2), 1:16)
%!error <Elements in second matrix should be double type\.> cubeunmix (1, 2, uint8 (1:16))
%!error <Key should be 16 bits of length\.> cubeunmix (1, 2, 1:17)
%!error <Currently only gray-scale images are supported\.> cubeunmix (ones (2, 2, 3), 2, 1:16)
%!error <Sparse arguments are not supported> cubeunmix (1, 2, sparse (1:16))
%!error <Round count should not be empty\.> cubeunmix (1, [], 1:16)
%!error <The image has no elements\.> cubeunmix (zeros (4, 4, 1, 0), 2, 1:16)
