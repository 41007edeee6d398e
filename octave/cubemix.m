% CUBEMIX  Encrypt a gray image with the cube-permutation cipher (chaosmix).
%
%   C = cubemix(I, ROUNDS, KEY)
%
%   I       a real double gray image, rows x columns (or rows x columns x 1). Only its first
%           rows x columns elements are used when it has four or more dimensions.
%           Each element is truncated toward zero and its low 8 bits are used
%           (300 -> 44, -1 -> 255, 3.7 -> 3, NaN -> 0).
%   ROUNDS  a real double; its first element, truncated to a 32-bit integer, is the
%           round count. With 0 or fewer rounds the result is all zeros.
%   KEY     a real double array of exactly 16 elements (1x16, 16x1, 4x4, 2x8, ...),
%           read row by row; each element is reduced to an octet like the pixels.
%   C       a new double array of integers 0..255, rows x columns.
%
%   cubeunmix(C, ROUNDS, KEY) gives I back when the cube permutation for this key
%   and cell count is one-to-one. When it is not, cubemix warns with the id
%   chaosmix:lossyPermutation: cubeunmix cannot restore this image with this key
%   and size.
%
%   Example:
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     C = cubemix(I, 3, key);
%     I2 = cubeunmix(C, 3, key);
%     isequal(I2, I)
%
%   See also CUBEUNMIX, FOLDMIX, FOLDUNMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!function x = octets(hex, varargin)
%!  x = reshape(hex2dec(reshape(hex, 2, [])'), varargin{:});
%!endfunction

%!test  # frozen ciphertexts of an independent implementation (rows, columns, rounds, key, I, C)
%! vectors = {
%!   1, 1, 2, 'ffffffffffffffffffffffffffffffff', 'dd', 'fd'
%!   1, 2, 1, 'cee4656bb4292bb9838d8ef988eabd73', '0c2a', '449e'
%!   27, 1, 7, '440f9709d1cd141581ba9ec4cfc45073', ...
%!   '8900c3edc60126a95b28fe68d86d89898302ec22ce9b2769b67ca6', ...
%!   '96921c50de2c3fdc746fae8b90b76a092d02b307d6a699a2d27cd8'
%!   5, 7, 3, 'f88a249c61c469da10e01f920fc1bdfd', ...
%!   'e6fba3581d64d49bf6db34f3722c58306630921ac7c43892287301e23d964d7783deac', ...
%!   '7dd28afdcddc227948847ff856193d98c3b726df119038f27a590e258d00b8b7932c1a'};
%! for v = vectors'
%!   [rows, columns, rounds, key, I, C] = v{:};
%!   assert (cubemix (octets (I, rows, columns), rounds, octets (key, 1, 16)), ...
%!           octets (C, rows, columns));
%! end

%!test  # the bundled gray image: a frozen digest, and the round trip
%! I = double (imread ('camera.png'));
%! key = octets ('efc9a225edc6ac5a1df21be53829f7aa', 1, 16);
%! C = cubemix (I, 1, key);
%! assert (hash ('sha256', char (C(:)')), ...
%!         '5783fefc2615b3cdfc47214496f2c31cf1d01da12a4854a534adffdd4cdf094b');
%! key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%! assert (cubeunmix (cubemix (I, 3, key), 3, key), I);

%!test  # the conversions of the help text
%! key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%! I = magic (6);
%! C = cubemix (I, 2, key);
%! assert (cubemix (I + 256, 2.7, reshape (key, 4, 4)' - 512), C);
%! assert (cubemix (complex (I, 1), [2 9], key'), C);
%! assert (cubemix (I, 0, key), zeros (6));

%!warning <cubeunmix cannot restore this image>  # a key whose permutation of 36 cells loses some
%! cubemix (zeros (6), 1, [224 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160]);
%!error <At least three input arguments is required\.> cubemix (1, 2)
%!error <Too many output arguments\.> [a, b] = cubemix (1, 2, 1:16)
%!error <Elements in matrix should be double type\.> cubemix (single (1), 2, 1:16)
%!error <Elements in second matrix should be of double type\.> cubemix (1, int32 (2), 1:16)
%!error <Elements in second matrix should be double type\.> cubemix (1, 2, uint8 (1:16))
%!error <Key should be 16 bits of length\.> cubemix (1, 2, 1:15)
%!error <Currently only gray-scale images are supported\.> cubemix (ones (2, 2, 3), 2, 1:16)
%!error <Sparse arguments are not supported> cubemix (sparse (1), 2, 1:16)
%!error <Round count should not be empty\.> cubemix (1, [], 1:16)
%!error <The image has no elements\.> cubemix (zeros (4, 4, 1, 0), 2, 1:16)
